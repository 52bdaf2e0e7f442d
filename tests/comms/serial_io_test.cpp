// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/serial_io.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "tests/comms/pseudo_terminal.h"
#include "tests/comms/terminal.h"

namespace {

using namespace std::chrono_literals;
using Fixture::Terminal_Settings;
using Serial_Io::Duration;

// A pseudo-terminal pair: the program's side is the port named by its device path, the
// test plays the controller on the master side.
struct Line {
  // Minus one marks the far end as closed. A test that closes it early to hang the line up must
  // store minus one here, or the destructor would close the same number again, which may by then
  // belong to another descriptor.
  int master = -1;
  // The test keeps its own descriptor of the near end open for as long as the line lives.
  // Wait_Arrived and Terminal_Settings look through it at the same terminal that the channel has
  // opened by name.
  int slave = -1;
  std::string device;

  Line() {
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) throw std::runtime_error("no pseudo-terminal");
    device = name;
  }
  ~Line() {
    if (master >= 0) ::close(master);
    ::close(slave);
  }
  Serial_Io::Port Port() const { return Serial_Io::Port(device); }
  // Returns void because ASSERT_EQ needs that. A short write ends only this helper and marks the
  // test as failed; the calling test carries on.
  void Write(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Waits (at most a second) until Count bytes written by the controller side wait at
  // the program's side: the terminal passes them on in the background.
  void Wait_Arrived(int count) const {
    // The count of waiting bytes belongs to the terminal, so this descriptor sees what the channel
    // will read. A failed query counts as not yet arrived, and running out of time is not
    // reported: the caller's next expectation has to show it.
    int waiting = 0;
    for (int wait = 0; wait < 1000 && (::ioctl(slave, FIONREAD, &waiting) != 0 || waiting < count); ++wait) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Returns fewer bytes than asked for when a second passes without any, or when the read fails,
  // so that a test fails on the comparison instead of hanging.
  std::string Read(std::size_t count) const {
    std::string text;
    char buffer[512];
    while (text.size() < count) {
      pollfd item{master, POLLIN, 0};
      if (poll(&item, 1, 1000) <= 0) break;
      // Never takes more than is still missing, so whatever follows stays in the line for the next
      // call.
      const ssize_t got = ::read(master, buffer, std::min(sizeof buffer, count - text.size()));
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
  }
};

std::string All_Byte_Values() {
  std::string bytes;
  // The counter is an int because an eight-bit one would wrap from 255 to 0 and never end the
  // loop. The values include carriage return, XON and XOFF, which a terminal in its usual mode
  // would translate or act on.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  return bytes;
}

TEST(SerialPort, Names) {
  // COM ports count from one and the ttyS devices from zero, so COM3 is ttyS2 and COM99 is ttyS98.
  EXPECT_EQ(Serial_Io::Port("COM3").Device(), "/dev/ttyS2");
  EXPECT_EQ(Serial_Io::Port("com12").Image(), "COM12");
  EXPECT_EQ(Serial_Io::Port::Com(99).Device(), "/dev/ttyS98");
  EXPECT_EQ(Serial_Io::Port("/dev/ttyUSB0").Device(), "/dev/ttyUSB0");
  // The numbers just outside 1 to 99 are refused, and so is a path that starts with /dev/ but
  // climbs out of it.
  for (const char* bad : {"COM0", "COM100", "COM", "LPT1", "/etc/passwd", "/dev/../etc/passwd", "ttyS0", ""}) {
    EXPECT_THROW(Serial_Io::Port{bad}, Constraint_Error) << bad;
  }
}

TEST(SerialPort, OpeningFailures) {
  EXPECT_THROW(Serial_Io::Channel(Serial_Io::Port("/dev/quorvale-no-such-port")), Serial_Io::No_Access);
  EXPECT_THROW(Serial_Io::Channel(Serial_Io::Port("/dev/null")), Serial_Io::No_Access);  // not a terminal
  EXPECT_FALSE(Serial_Io::Is_Available(Serial_Io::Port("/dev/quorvale-no-such-port")));
}

TEST(SerialPort, BytesPassUnchangedBothWays) {
  Line line;
  // The channel has to be open before anything is written: a new pseudo-terminal starts in line
  // mode and would alter some of these bytes as they arrive.
  Serial_Io::Channel channel(line.Port());
  Serial_Io::Set(Duration(1.0), channel);
  const std::string bytes = All_Byte_Values();
  line.Write(bytes);
  // The size of the buffer tells Receive how many bytes to wait for, so it is set beforehand.
  std::string received(bytes.size(), '\0');
  Serial_Io::Receive(received, channel);
  EXPECT_EQ(received, bytes);

  Serial_Io::Send(bytes, channel);
  EXPECT_EQ(line.Read(bytes.size()), bytes);
  Serial_Io::Send(Unsigned::Byte{0x1F}, channel);
  Serial_Io::Send('\r', channel);
  EXPECT_EQ(line.Read(2), "\x1F\r");

  // The hex escape ends at z, which is no hex digit, so this is two bytes.
  line.Write("\x06z");
  EXPECT_EQ(Serial_Io::Byte_Of(channel), 0x06);
  EXPECT_EQ(Serial_Io::Character_Of(channel), 'z');
}

TEST(SerialPort, ReadTimesOutAndTheNextReadWorks) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  Serial_Io::Set(Duration(0.1), channel);
  Unsigned::Byte_String item(2);
  line.Write("a");
  line.Wait_Arrived(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Serial_Io::Receive(item, channel), Serial_Io::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound lies 5 ms under the 100 ms timeout to allow for rounding; the upper one only
  // has to rule out a read that hangs.
  EXPECT_GE(waited, 95ms);
  EXPECT_LT(waited, 2s);
  // The lone a was used up by the read that timed out, so the next one yields b and c, not a and
  // b.
  line.Write("bc");
  line.Wait_Arrived(2);
  Serial_Io::Receive(item, channel);
  EXPECT_EQ(item, (Unsigned::Byte_String{'b', 'c'}));
}

TEST(SerialPort, FlushDiscardsInputAndKeepsTheTimeout) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  Serial_Io::Set(Duration(1.0), channel);
  line.Write("stale bytes");
  // All 11 bytes must have arrived first: one that came after the flush would be read in place of
  // the exclamation mark.
  line.Wait_Arrived(11);
  Serial_Io::Flush(channel);
  EXPECT_EQ(Serial_Io::Read_Timeout_Of(channel), Duration(1.0));
  line.Write("!");
  EXPECT_EQ(Serial_Io::Character_Of(channel), '!');
}

TEST(SerialPort, Timeouts) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  EXPECT_EQ(Serial_Io::Read_Timeout_Of(channel), Serial_Io::Infinite);
  Serial_Io::Set(Duration(0.0004), channel);  // rounds to 0 ms: nothing is waited for
  EXPECT_EQ(Serial_Io::Read_Timeout_Of(channel), Duration(0.0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Serial_Io::Byte_Of(channel), Serial_Io::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  // One call sets both the read and the write timeout, rounded to whole milliseconds: 1.5 ms
  // becomes 2.
  Serial_Io::Set(Duration(0.0015), channel);
  EXPECT_EQ(Serial_Io::Write_Timeout_Of(channel), Duration(0.002));
  // This is 4294967296 ms, one more than 32 unsigned bits can hold.
  EXPECT_THROW(Serial_Io::Set(Duration(4'294'967.296), channel), Constraint_Error);
  Unsigned::Byte_String empty;
  EXPECT_THROW(Serial_Io::Receive(empty, channel), Constraint_Error);
}

TEST(SerialPort, FreeEndsABlockedReadFromAnotherThread) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  // No timeout was set, so the read would wait forever and only Free can end it. Free finds the
  // channel through an equal port made from the same device name.
  std::thread freer([&] {
    std::this_thread::sleep_for(50ms);
    Serial_Io::Free(line.Port());
  });
  EXPECT_THROW(Serial_Io::Byte_Of(channel), Serial_Io::Aborted);
  freer.join();
  EXPECT_THROW(Serial_Io::Send('x', channel), Serial_Io::Aborted);
  EXPECT_THROW(Serial_Io::Set(Serial_Io::Parity::Even, channel), Serial_Io::Aborted);
}

TEST(SerialPort, SecondChannelOnAPortClosesTheFirst) {
  Line line;
  // Held by pointer so that it can be destroyed before the second channel; plain locals would go
  // in the opposite order.
  auto first = std::make_unique<Serial_Io::Channel>(line.Port());
  Serial_Io::Channel second(line.Port());
  Serial_Io::Set(Duration(1.0), second);
  EXPECT_THROW(Serial_Io::Send('x', *first), Serial_Io::Aborted);
  first.reset();  // destroying the old channel leaves the new one open
  Serial_Io::Send('y', second);
  EXPECT_EQ(line.Read(1), "y");
}

TEST(SerialPort, HangUpFailsTheRead) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  Serial_Io::Set(Duration(1.0), channel);
  ::close(line.master);
  line.master = -1;
  EXPECT_THROW(Serial_Io::Byte_Of(channel), Serial_Io::Operation_Failed);
}

// A port named by a link, as udev names an adapter: it hangs up, is let go, and is opened
// again once its name points at a new line. The old failure is forgotten then.
TEST(SerialPort, ALostLineIsLetGoAndOpenedAgainByItsName) {
  const Fixture::Device_Name name("serial-io");
  Line first;
  name.Point_At(first.device);
  Serial_Io::Channel channel{Serial_Io::Port(name.Path())};
  Serial_Io::Set(Duration(1.0), channel);
  EXPECT_EQ(Serial_Io::Failure_Of(channel), "");
  ::close(first.master);
  first.master = -1;
  EXPECT_THROW(Serial_Io::Byte_Of(channel), Serial_Io::Operation_Failed);
  EXPECT_EQ(Serial_Io::Failure_Of(channel), "the line hung up");

  Serial_Io::Close_Device(channel);
  EXPECT_THROW(Serial_Io::Byte_Of(channel), Serial_Io::No_Access);
  Line second;
  // Only the link changes. The channel keeps the link's path as its port, and opening again
  // follows it to the new line.
  name.Point_At(second.device);
  ASSERT_TRUE(Serial_Io::Open_Again(channel));
  EXPECT_EQ(Serial_Io::Failure_Of(channel), "");
  second.Write("z");
  EXPECT_EQ(Serial_Io::Character_Of(channel), 'z');
}

// A device the channel closes, however it closes it, is left with the settings it was
// found with and no longer held exclusively.
TEST(SerialPort, ADeviceClosedIsLeftAsItWasFound) {
  struct Case {
    const char* name;
    void (*close)(std::unique_ptr<Serial_Io::Channel>&);
    bool opens_again;  // the channel may open the device again
  };
  const Case cases[] = {
      {"let go", [](std::unique_ptr<Serial_Io::Channel>& channel) { Serial_Io::Close_Device(*channel); }, true},
      {"freed", [](std::unique_ptr<Serial_Io::Channel>& channel) { Serial_Io::Free(channel->The_Port()); }, false},
      {"destroyed", [](std::unique_ptr<Serial_Io::Channel>& channel) { channel.reset(); }, false},
  };
  for (const auto& [name, close, opens_again] : cases) {
    Line line;
    // Rate and line mode differ from what the channel sets (19200, not canonical), so settings
    // that were not put back would show.
    Fixture::Set_Terminal(line.slave, B4800, true);
    const Terminal_Settings found(line.slave);
    ASSERT_EQ(found.exclusive, 0) << name;
    auto channel = std::make_unique<Serial_Io::Channel>(line.Port());
    const Terminal_Settings held(line.slave);
    EXPECT_EQ(held.exclusive, 1) << name;
    EXPECT_EQ(held.settings.c_lflag & ICANON, 0u) << name;
    EXPECT_EQ(::cfgetospeed(&held.settings), static_cast<speed_t>(B19200)) << name;
    // After the destroyed case the pointer is null, so the channel is used below only where it may
    // open again.
    close(channel);
    EXPECT_TRUE(Terminal_Settings(line.slave) == found) << name;
    if (opens_again) {  // opened again, it is held and set again
      ASSERT_TRUE(Serial_Io::Open_Again(*channel)) << name;
      EXPECT_TRUE(Terminal_Settings(line.slave) == held) << name;
      // The second close must also bring back the settings found at first, not those the channel
      // had set.
      channel.reset();
      EXPECT_TRUE(Terminal_Settings(line.slave) == found) << name;
    }
  }
}

TEST(SerialPort, LineSettings) {
  Line line;
  Serial_Io::Channel channel(line.Port());
  EXPECT_EQ(Serial_Io::Baudrate_Of(channel), Serial_Io::Default_Baudrate);
  EXPECT_EQ(Serial_Io::Parity_Of(channel), Serial_Io::Parity::None);
  EXPECT_EQ(Serial_Io::Byte_Size_Of(channel), Serial_Io::Byte_Size::Eight_Bit_Bytes);
  for (const Serial_Io::Baudrate rate : {110u, 9600u, 14400u, 19200u, 56000u, 115200u, 128000u, 256000u}) {
    Serial_Io::Set(rate, channel);
    EXPECT_EQ(Serial_Io::Baudrate_Of(channel), rate);
  }
  // The accepted rates are a list, not a range: 250000 is refused although 128000 and 256000 pass.
  for (const Serial_Io::Baudrate rate : {0u, 100u, 250000u, 230400u}) {
    EXPECT_THROW(Serial_Io::Set(rate, channel), Serial_Io::Illegal_Baudrate) << rate;
  }
  for (const auto parity : {Serial_Io::Parity::Odd, Serial_Io::Parity::Even, Serial_Io::Parity::Mark,
                            Serial_Io::Parity::Space, Serial_Io::Parity::None}) {
    Serial_Io::Set(parity, channel);
    EXPECT_EQ(Serial_Io::Parity_Of(channel), parity);
  }
  // The termios flags hold a single bit for stop bits, too little to tell these three values
  // apart.
  for (const auto stop : {Serial_Io::Stop_Bits::Two, Serial_Io::Stop_Bits::One_And_A_Half, Serial_Io::Stop_Bits::One}) {
    Serial_Io::Set(stop, channel);
    EXPECT_EQ(Serial_Io::Stop_Bits_Of(channel), stop);
  }
  for (const auto flow : {Serial_Io::Flow_Control::Cts, Serial_Io::Flow_Control::Dsr,
                          Serial_Io::Flow_Control::Cts_And_Dsr, Serial_Io::Flow_Control::None}) {
    Serial_Io::Set(flow, channel);
    EXPECT_EQ(Serial_Io::Flow_Control_Of(channel), flow);
  }
  Serial_Io::Set(Serial_Io::Byte_Size::Seven_Bit_Bytes, channel);
  EXPECT_EQ(Serial_Io::Byte_Size_Of(channel), Serial_Io::Byte_Size::Seven_Bit_Bytes);
  // Setting six bits succeeds; it is asking for the size afterwards that throws.
  Serial_Io::Set(Serial_Io::Byte_Size::Six_Bit_Bytes, channel);
  EXPECT_THROW(Serial_Io::Byte_Size_Of(channel), Serial_Io::Illegal_Byte_Size);
  EXPECT_THROW(Serial_Io::Max_Baudrate_Of(channel), Serial_Io::Operation_Failed);  // no UART behind a pty
}

}  // namespace
