// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The line settings go to the device through termios2, which takes any rate (BOTHER);
// the C library's termios header is therefore not used in this file.

#include "comms/serial_io.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "foundation/text.h"

namespace Serial_Io {

namespace {

// Stored in place of a millisecond count when a direction has no time-out; Transfer then polls
// with -1 and never looks at its deadline.
constexpr std::uint32_t No_Timeout = 0xFFFF'FFFFu;

// The line settings as last applied (the device control block).
struct Control_Block {
  Baudrate baudrate = Default_Baudrate;
  std::uint8_t data_bits = 8;
  bool parity_check = false;
  std::uint8_t parity = 0;     // the Parity code
  std::uint8_t stop_bits = 0;  // the Stop_Bits code
  bool cts_flow = false;
  bool dsr_flow = false;
};

struct Rate {
  Baudrate rate;
  unsigned code;  // 0: no constant of its own, set with BOTHER
};

// Doubles as the list of accepted rates: Set refuses a baud rate that has no row here. A row with
// code 0, such as 14400, is accepted and leaves Write_Control_Block to pass the number itself.
constexpr Rate Rates[] = {{110, B110},   {300, B300},     {600, B600},       {1200, B1200},   {2400, B2400},
                          {4800, B4800}, {9600, B9600},   {14400, 0},        {19200, B19200}, {38400, B38400},
                          {56000, 0},    {57600, B57600}, {115200, B115200}, {128000, 0},     {256000, 0}};

}  // namespace

// Shared by the Channel and its slot in the allocator, so that Free in one thread can close the
// device while another thread is still inside Transfer. Where both locks are needed, control_lock
// is taken before io; the reverse order could deadlock with Apply or Reopen_Device.
struct Channel::Data {
  std::string device;
  std::mutex io;  // held around each system call on the device, and while it is reopened
  int handle = -1;
  int wake = -1;  // readable once the port has been freed
  // Goes from false to true once and is never reset: a freed channel cannot be opened again, and
  // its transfers end with Aborted.
  std::atomic<bool> freed{false};
  std::atomic<std::uint32_t> read_timeout{No_Timeout};
  std::atomic<std::uint32_t> write_timeout{No_Timeout};
  Control_Block control;
  std::mutex control_lock;
  std::string failure;  // why the device failed last, guarded by io
  // The device's settings as it was opened, guarded by io: it is left with them.
  termios2 found{};
  bool has_found = false;

  ~Data() {
    Let_Go();
    // The event stays open until the data itself goes, not just the device, because a thread in
    // Transfer may still be polling it after Let_Go.
    if (wake >= 0) ::close(wake);
  }

  // Closes the device as it was found: its settings restored and its exclusive hold
  // released, so that whatever else has it (a terminal, a GPS daemon) reads on as before
  // and can open it again. With io held, or once nobody else uses the data.
  void Let_Go() {
    if (handle < 0) return;
    if (has_found) ::ioctl(handle, TCSETS2, &found);
    ::ioctl(handle, TIOCNXCL);
    ::close(handle);
    handle = -1;
    // Forgets the saved settings together with the handle, so that a later open whose TCGETS2
    // fails does not put stale ones back.
    has_found = false;
  }
};

using Data = Channel::Data;

namespace {

// The port allocator: one slot per device.
class Allocator {
 public:
  void Record(const std::shared_ptr<Data>& data) {
    std::lock_guard guard(lock_);
    slots_[data->device] = data;
  }

  // Closes the device's open channel, if any; with Only, only when it is that one.
  void Release(const std::string& device, const Data* only = nullptr) {
    std::shared_ptr<Data> data;
    {
      std::lock_guard guard(lock_);
      const auto slot = slots_.find(device);
      if (slot == slots_.end() || (only != nullptr && slot->second.get() != only)) return;
      // Taking the pointer out of the slot keeps the data alive to the end of this function, even
      // if the channel is destroyed meanwhile.
      data = std::move(slot->second);
      slots_.erase(slot);
    }
    // The order matters: the flag is set before the event is written, so a thread woken from poll
    // finds it set. The io lock is taken last, which lets a read or write already in progress
    // finish before its handle is closed. The event is never read back, so it also wakes any later
    // poll on this channel.
    data->freed = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(data->wake, &one, sizeof one);
    std::lock_guard guard(data->io);
    data->Let_Go();
  }

 private:
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Data>> slots_;
};

Allocator& Port_Allocator() {
  static Allocator allocator;
  return allocator;
}

void Check_Aborted(const Data& data) {
  if (data.freed) QV_RAISE(Aborted);
}

// Opens the channel's device, held exclusively, and keeps the settings it was found
// with; false when it cannot be opened.
bool Open_Device(Data& data) {
  // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK keeps the
  // open from waiting for a carrier and keeps reads and writes from blocking while io is held; the
  // waiting is left to poll.
  const int handle = ::open(data.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  if (::ioctl(handle, TIOCEXCL) != 0) {
    ::close(handle);
    return false;
  }
  data.handle = handle;
  data.has_found = ::ioctl(handle, TCGETS2, &data.found) == 0;
  return true;
}

// Writes the control block to the device; false on failure.
bool Write_Control_Block(int handle, const Control_Block& control) {
  termios2 settings{};
  // Starts from the device's present settings so that the fields not assigned below, such as the
  // other control characters, keep their values.
  if (::ioctl(handle, TCGETS2, &settings) != 0) return false;
  // The whole input word is replaced, which also turns off CR/LF translation and XON/XOFF; with
  // the output and local words at 0, bytes pass unchanged, without echo, line editing or signal
  // characters.
  settings.c_iflag = control.parity_check ? INPCK : IGNPAR;
  settings.c_oflag = 0;
  settings.c_lflag = 0;
  // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so a device that does not
  // drive carrier detect still works.
  tcflag_t flags = CREAD | CLOCAL;
  switch (control.data_bits) {
    case 5:
      flags |= CS5;
      break;
    case 6:
      flags |= CS6;
      break;
    case 7:
      flags |= CS7;
      break;
    default:
      flags |= CS8;
      break;
  }
  if (control.parity_check) {
    flags |= PARENB;
    // Even parity is PARENB alone and so falls to the default. CMSPAR makes the parity bit
    // constant: 1 with PARODD (mark), 0 without it (space).
    switch (static_cast<Parity>(control.parity)) {
      case Parity::Odd:
        flags |= PARODD;
        break;
      case Parity::Mark:
        flags |= CMSPAR | PARODD;
        break;
      case Parity::Space:
        flags |= CMSPAR;
        break;
      default:
        break;
    }
  }
  if (control.stop_bits != 0) flags |= CSTOPB;  // 1.5 stop bits go out as 2 (5-bit bytes: 1.5)
  if (control.cts_flow) flags |= CRTSCTS;
  // BOTHER tells the driver to take the rate from c_ispeed and c_ospeed. For 9600 the loop
  // replaces it with B9600; for 14400, whose code is 0, it stays and the number 14400 is used.
  unsigned code = BOTHER;
  for (const Rate& rate : Rates) {
    if (rate.rate == control.baudrate && rate.code != 0) code = rate.code;
  }
  flags |= code;
  settings.c_cflag = flags;
  settings.c_ispeed = control.baudrate;
  settings.c_ospeed = control.baudrate;
  // With both at 0 a read returns at once with whatever has arrived. Transfer reads after poll has
  // reported the line ready, so it can take a count of 0 as a hang-up.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  return ::ioctl(handle, TCSETS2, &settings) == 0;
}

// Sends the whole control block, not just the field that changed. The block keeps the new value
// even when this raises: after Close_Device a Set ends with No_Access, yet Open_Again applies what
// was set. On a freed port it raises Aborted instead.
void Apply(Data& data) {
  bool applied;
  {
    std::lock_guard control_guard(data.control_lock);
    std::lock_guard guard(data.io);
    applied = data.handle >= 0 && Write_Control_Block(data.handle, data.control);
  }
  if (!applied) {
    Check_Aborted(data);
    QV_RAISE(No_Access);
  }
}

// The device is closed and opened again with its settings; false when it cannot be
// opened (it has gone), and the reason is kept.
bool Reopen_Device(Data& data) {
  std::lock_guard control_guard(data.control_lock);
  std::lock_guard guard(data.io);
  // Checked under io, so a port freed by another thread is not opened behind its back.
  if (data.freed) return false;
  data.Let_Go();
  if (!Open_Device(data)) {
    data.failure = std::strerror(errno);
    return false;
  }
  Write_Control_Block(data.handle, data.control);
  return true;
}

void Note_Failure(Data& data, const std::string& reason) {
  std::lock_guard guard(data.io);
  data.failure = reason;
}

// 1.5 s becomes 1500. Infinite is the duration 0, so it is tested before rounding; a tiny wait
// such as 0.0004 s rounds to 0 ms, which means no waiting at all rather than no limit.
std::uint32_t Milliseconds_Of(Duration the_timeout) {
  if (the_timeout == Infinite) return No_Timeout;
  const double milliseconds = std::round(the_timeout.count() * 1000.0);  // halves away from 0
  if (milliseconds < 0.0 || milliseconds > 4'294'967'295.0) throw Constraint_Error("Serial_Io: time-out out of range");
  return static_cast<std::uint32_t>(milliseconds);
}

Duration Duration_Of(std::uint32_t milliseconds) {
  return milliseconds == No_Timeout ? Infinite : Duration(milliseconds / 1000.0);
}

enum class Direction { In, Out };

// Moves exactly Size bytes in one direction within the direction's time-out.
void Transfer(Data& data, std::uint8_t* bytes, std::size_t size, Direction direction) {
  if (size == 0) throw Constraint_Error("Serial_Io: an empty item");
  const std::uint32_t timeout = direction == Direction::In ? data.read_timeout.load() : data.write_timeout.load();
  // Fixed once for the whole item, so partial transfers and interrupted polls do not extend it.
  // With 100 ms for 10 bytes, if 6 arrive after 40 ms the other 4 have 60 ms left.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  const short event = direction == Direction::In ? POLLIN : POLLOUT;
  std::size_t done = 0;
  for (;;) {
    int handle;
    {
      std::lock_guard guard(data.io);
      handle = data.handle;
    }
    if (handle < 0) {
      Check_Aborted(data);
      QV_RAISE(No_Access);  // closed since it failed: the reason of that failure stands
    }
    int wait_ms = -1;
    if (timeout != No_Timeout) {
      // Rounded up so that a remainder of 0.3 ms waits 1 ms instead of spinning through
      // zero-length polls. Once the deadline has passed, a poll of 0 still picks up bytes that are
      // already there.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      wait_ms = left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), INT_MAX));
    }
    // The second entry lets Release end a wait that has no limit.
    pollfd items[2] = {{handle, event, 0}, {data.wake, POLLIN, 0}};
    const int ready = ::poll(items, 2, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      Note_Failure(data, std::strerror(errno));
      Check_Aborted(data);
      QV_RAISE(No_Access);
    }
    // Comes before the time-out test and the read, so a freed port gives Aborted whatever else
    // poll reported.
    Check_Aborted(data);
    if (ready == 0) QV_RAISE(Timeout);
    ssize_t count;
    {
      std::lock_guard guard(data.io);
      // Asked again because the port may have been freed between poll and this lock; the handle
      // would then be -1.
      if (data.freed) QV_RAISE(Aborted);
      count = direction == Direction::In ? ::read(data.handle, bytes + done, size - done)
                                         : ::write(data.handle, bytes + done, size - done);
    }
    if (count > 0) {
      done += static_cast<std::size_t>(count);
      if (done == size) return;
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // An error, or a line that has hung up.
    const std::string reason = count == 0 ? "the line hung up" : std::strerror(errno);
    Note_Failure(data, reason);
    Check_Aborted(data);
    // A failed read reopens the device at once, so the next call can work on a fresh handle; this
    // call fails all the same. If the reopening fails, the handle stays -1 and later transfers
    // raise No_Access until Open_Again succeeds.
    if (direction == Direction::In && !Reopen_Device(data)) Note_Failure(data, reason);  // the first cause counts
    QV_RAISE(Operation_Failed);
  }
}

}  // namespace

Port::Port(const std::string& image) {
  // "com12" gives the image COM12 and the device /dev/ttyS11, as device numbers start at 0. A
  // leading 0 is refused, so COM0 and COM07 are not ports.
  if (image.size() >= 4 && image.size() <= 5 && Text::Is_Equal(image.substr(0, 3), "COM", false) &&
      std::isdigit(static_cast<unsigned char>(image[3])) &&
      (image.size() == 4 || std::isdigit(static_cast<unsigned char>(image[4]))) && image[3] != '0') {
    const int number = std::stoi(image.substr(3));
    image_ = "COM" + std::to_string(number);
    device_ = "/dev/ttyS" + std::to_string(number - 1);
    return;
  }
  // Something must follow "/dev/", and a path with "/.." is refused so that it cannot climb out of
  // that folder.
  if (image.size() > 5 && image.compare(0, 5, "/dev/") == 0 && image.find("/..") == std::string::npos) {
    image_ = image;
    device_ = image;
    return;
  }
  throw Constraint_Error("Serial_Io: not a serial port: " + image);
}

Port Port::Com(int number) {
  if (number < 1 || number > 99) throw Constraint_Error("Serial_Io: no port COM" + std::to_string(number));
  return Port("COM" + std::to_string(number));
}

std::string Image_Of(const Port& the_port) { return the_port.Image(); }

Channel::Channel(const Port& the_port) : port_(the_port) {
  // Must come before the open: this program's own earlier channel holds the device exclusively and
  // would make it fail. The earlier channel stays closed even if the new one cannot be opened.
  Port_Allocator().Release(port_.Device());
  data_ = std::make_shared<Data>();
  data_->device = port_.Device();
  data_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (data_->wake < 0) QV_RAISE(No_Access);
  if (!Open_Device(*data_)) QV_RAISE(No_Access);
  Port_Allocator().Record(data_);
  // The destructor does not run when a constructor throws, so the slot recorded above has to be
  // released here.
  try {
    Set(Default_Baudrate, *this);
    Set(Parity::None, *this);
    Set(Stop_Bits::One, *this);
    Set(Flow_Control::None, *this);
    Set(Byte_Size::Eight_Bit_Bytes, *this);
  } catch (...) {
    Port_Allocator().Release(port_.Device(), data_.get());
    throw;
  }
}

Channel::~Channel() {
  // A channel opened later on the same port has taken the slot: it stays open.
  Port_Allocator().Release(port_.Device(), data_.get());
}

void Set(Baudrate the_baudrate, Channel& on) {
  bool known = false;
  // An unknown rate is refused before the control block is touched, so the previous rate stays in
  // force.
  for (const Rate& rate : Rates) known = known || rate.rate == the_baudrate;
  if (!known) QV_RAISE(Illegal_Baudrate);
  {
    std::lock_guard guard(on.The_Data().control_lock);
    on.The_Data().control.baudrate = the_baudrate;
  }
  Apply(on.The_Data());
}

void Set(Parity the_parity, Channel& on) {
  {
    std::lock_guard guard(on.The_Data().control_lock);
    // Both fields change under one lock, so Parity_Of cannot pair a new flag with an old code.
    on.The_Data().control.parity_check = the_parity != Parity::None;
    on.The_Data().control.parity = static_cast<std::uint8_t>(the_parity);
  }
  Apply(on.The_Data());
}

void Set(Stop_Bits the_stop_bits, Channel& on) {
  {
    std::lock_guard guard(on.The_Data().control_lock);
    on.The_Data().control.stop_bits = static_cast<std::uint8_t>(the_stop_bits);
  }
  Apply(on.The_Data());
}

void Set(Flow_Control the_flow_control, Channel& on) {
  {
    std::lock_guard guard(on.The_Data().control_lock);
    on.The_Data().control.cts_flow =
        the_flow_control == Flow_Control::Cts || the_flow_control == Flow_Control::Cts_And_Dsr;
    on.The_Data().control.dsr_flow =
        the_flow_control == Flow_Control::Dsr || the_flow_control == Flow_Control::Cts_And_Dsr;
  }
  Apply(on.The_Data());
}

void Set(Byte_Size the_byte_size, Channel& on) {
  {
    std::lock_guard guard(on.The_Data().control_lock);
    // The enumerators count down from eight bits: Eight_Bit_Bytes is 0 and gives 8, Five_Bit_Bytes
    // is 3 and gives 5.
    on.The_Data().control.data_bits = static_cast<std::uint8_t>(8 - static_cast<int>(the_byte_size));
  }
  Apply(on.The_Data());
}

// An out-of-range value raises in the first call, before either time-out has changed. A transfer
// already running keeps the time-out it started with.
void Set(Duration the_timeout, Channel& on) {
  Set_For_Read(the_timeout, on);
  Set_For_Write(the_timeout, on);
}

void Set_For_Read(Duration the_timeout, Channel& on) { on.The_Data().read_timeout = Milliseconds_Of(the_timeout); }

void Set_For_Write(Duration the_timeout, Channel& on) { on.The_Data().write_timeout = Milliseconds_Of(the_timeout); }

Duration Read_Timeout_Of(const Channel& the_channel) { return Duration_Of(the_channel.The_Data().read_timeout); }

Duration Write_Timeout_Of(const Channel& the_channel) { return Duration_Of(the_channel.The_Data().write_timeout); }

namespace {

// Copies the block under its lock, so a getter sees fields that belong together. They are the
// values last set, not read back from the device.
Control_Block Control_Of(const Channel& the_channel) {
  std::lock_guard guard(the_channel.The_Data().control_lock);
  return the_channel.The_Data().control;
}

}  // namespace

Baudrate Baudrate_Of(const Channel& the_channel) { return Control_Of(the_channel).baudrate; }

Parity Parity_Of(const Channel& the_channel) {
  const Control_Block control = Control_Of(the_channel);
  if (!control.parity_check) return Parity::None;
  if (control.parity > static_cast<std::uint8_t>(Parity::Space)) QV_RAISE(Operation_Failed);
  return static_cast<Parity>(control.parity);
}

Stop_Bits Stop_Bits_Of(const Channel& the_channel) {
  const Control_Block control = Control_Of(the_channel);
  if (control.stop_bits > static_cast<std::uint8_t>(Stop_Bits::Two)) QV_RAISE(Operation_Failed);
  return static_cast<Stop_Bits>(control.stop_bits);
}

Flow_Control Flow_Control_Of(const Channel& the_channel) {
  const Control_Block control = Control_Of(the_channel);
  if (control.cts_flow) return control.dsr_flow ? Flow_Control::Cts_And_Dsr : Flow_Control::Cts;
  return control.dsr_flow ? Flow_Control::Dsr : Flow_Control::None;
}

Byte_Size Byte_Size_Of(const Channel& the_channel) {
  switch (Control_Of(the_channel).data_bits) {
    case 8:
      return Byte_Size::Eight_Bit_Bytes;
    case 7:
      return Byte_Size::Seven_Bit_Bytes;
    default:
      QV_RAISE(Illegal_Byte_Size);
  }
}

Baudrate Max_Baudrate_Of(const Channel& the_channel) {
  Data& data = the_channel.The_Data();
  serial_struct properties{};
  bool known;
  {
    std::lock_guard guard(data.io);
    known = data.handle >= 0 && ::ioctl(data.handle, TIOCGSERIAL, &properties) == 0;
  }
  if (known) {
    // Tried from the highest down: a base of 460800 gives 115200, and one below 9600 matches
    // nothing and ends in Operation_Failed, as does a device that does not answer TIOCGSERIAL. The
    // sign is tested first because a negative base would become a huge number in the cast.
    for (const Baudrate rate : {115200u, 57600u, 38400u, 19200u, 9600u}) {
      if (properties.baud_base >= 0 && static_cast<Baudrate>(properties.baud_base) >= rate) return rate;
    }
  }
  QV_RAISE(Operation_Failed);
}

// The caller sizes the item beforehand: its present length is the number of bytes awaited, and an
// empty item raises Constraint_Error.
void Receive(Unsigned::Byte_String& the_item, Channel& from) {
  Transfer(from.The_Data(), the_item.data(), the_item.size(), Direction::In);
}

void Receive(std::string& the_item, Channel& from) {
  Transfer(from.The_Data(), reinterpret_cast<std::uint8_t*>(the_item.data()), the_item.size(), Direction::In);
}

Unsigned::Byte Byte_Of(Channel& from) {
  Unsigned::Byte item = 0;
  Transfer(from.The_Data(), &item, 1, Direction::In);
  return item;
}

char Character_Of(Channel& from) { return static_cast<char>(Byte_Of(from)); }

void Send(const Unsigned::Byte_String& the_item, Channel& to) {
  // Transfer takes a writable pointer because it also serves reads, hence the copy of the constant
  // item.
  Unsigned::Byte_String copy = the_item;
  Transfer(to.The_Data(), copy.data(), copy.size(), Direction::Out);
}

void Send(const std::string& the_item, Channel& to) {
  std::string copy = the_item;
  Transfer(to.The_Data(), reinterpret_cast<std::uint8_t*>(copy.data()), copy.size(), Direction::Out);
}

void Send(Unsigned::Byte the_item, Channel& to) { Transfer(to.The_Data(), &the_item, 1, Direction::Out); }

void Send(char the_item, Channel& to) { Send(static_cast<Unsigned::Byte>(the_item), to); }

// The time-out starts anew for each byte, so this ends after that much silence, not after that
// much time in total: with 0.1 s, a byte every 50 ms keeps it reading.
void Flush(Channel& the_channel, Duration the_timeout) {
  const std::uint32_t read_timeout = the_channel.The_Data().read_timeout;
  Set_For_Read(the_timeout, the_channel);
  try {
    for (;;) Byte_Of(the_channel);
  } catch (const Timeout&) {
  }
  the_channel.The_Data().read_timeout = read_timeout;
}

void Free(const Port& the_port) { Port_Allocator().Release(the_port.Device()); }

// Unlike Free, this leaves the slot and the freed flag alone, which is what allows Open_Again to
// succeed later.
void Close_Device(Channel& the_channel) {
  Data& data = the_channel.The_Data();
  std::lock_guard guard(data.io);
  data.Let_Go();
}

// A device that is still open is closed first and opened afresh. When the opening fails, the
// system's reason is kept for Failure_Of.
bool Open_Again(Channel& the_channel) {
  Data& data = the_channel.The_Data();
  if (!Reopen_Device(data)) return false;
  Note_Failure(data, "");
  return true;
}

std::string Failure_Of(const Channel& the_channel) {
  Data& data = the_channel.The_Data();
  std::lock_guard guard(data.io);
  return data.failure;
}

bool Is_Available(const Port& the_port) {
  try {
    // The probe is a full channel: making it closes a channel this program has open on the port,
    // and its destructor closes the device again before the answer is returned.
    Channel probe(the_port);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace Serial_Io
