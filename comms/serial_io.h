// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Serial ports: blocking reads and writes of bytes with a time-out per call, and a way
// for one thread to end another thread's read on the same port (Free).
//
// Ports are named COM1 .. COM99 (the devices /dev/ttyS0 .. /dev/ttyS98) or by an
// absolute device path under /dev (/dev/ttyUSB0, a pseudo-terminal). A port has at most
// one open channel; opening a second one closes the first.
//
// A channel holds its device exclusively (TIOCEXCL) while it has it open. Whenever it
// closes the device (freed, destroyed, let go or opened again) it leaves it as it found
// it: the settings it was opened with are restored and the exclusive hold is released
// first, so that another program that shares the device reads on as before.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "foundation/unsigned.h"

namespace Serial_Io {

// A serial port.
class Port {
 public:
  // COM1 .. COM99 (any letter case) or an absolute path under /dev; Constraint_Error
  // for anything else.
  explicit Port(const std::string& image);
  // COM<number>, number 1 .. 99.
  static Port Com(int number);

  // "COM3", or the device path.
  const std::string& Image() const { return image_; }
  // "/dev/ttyS2", or the device path.
  const std::string& Device() const { return device_; }

  friend bool operator==(const Port& left, const Port& right) { return left.device_ == right.device_; }

 private:
  std::string image_;
  std::string device_;
};

std::string Image_Of(const Port& the_port);

using Baudrate = std::uint32_t;
inline constexpr Baudrate Default_Baudrate = 19200;

enum class Byte_Size : std::uint8_t { Eight_Bit_Bytes, Seven_Bit_Bytes, Six_Bit_Bytes, Five_Bit_Bytes };
enum class Parity : std::uint8_t { None, Odd, Even, Mark, Space };
enum class Stop_Bits : std::uint8_t { One, One_And_A_Half, Two };
// Output flow control by the CTS line, the DSR line or both. Linux has no DSR flow
// control: the setting is kept but the line is not watched.
enum class Flow_Control : std::uint8_t { None, Cts, Dsr, Cts_And_Dsr };

using Duration = std::chrono::duration<double>;
// As a time-out: wait without limit.
inline constexpr Duration Infinite{0.0};
inline constexpr Duration Default_Flush_Timeout{0.1};

QV_DECLARE_EXCEPTION(Timeout, "Serial_Io.Timeout");
QV_DECLARE_EXCEPTION(No_Access, "Serial_Io.No_Access");
QV_DECLARE_EXCEPTION(Operation_Failed, "Serial_Io.Operation_Failed");
QV_DECLARE_EXCEPTION(Aborted, "Serial_Io.Aborted");
QV_DECLARE_EXCEPTION(Illegal_Baudrate, "Serial_Io.Illegal_Baudrate");
QV_DECLARE_EXCEPTION(Illegal_Byte_Size, "Serial_Io.Illegal_Byte_Size");

// One open port: opened (19200 baud, 8 data bits, no parity, one stop bit, no flow
// control, no time-outs) when made, closed when destroyed.
class Channel {
 public:
  explicit Channel(const Port& the_port);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  const Port& The_Port() const { return port_; }

  struct Data;
  Data& The_Data() const { return *data_; }

 private:
  Port port_;
  std::shared_ptr<Data> data_;
};

void Set(Baudrate the_baudrate, Channel& on);
void Set(Parity the_parity, Channel& on);
void Set(Stop_Bits the_stop_bits, Channel& on);
void Set(Flow_Control the_flow_control, Channel& on);
void Set(Byte_Size the_byte_size, Channel& on);

// Both time-outs; Infinite for none, otherwise rounded to whole milliseconds.
void Set(Duration the_timeout, Channel& on);
void Set_For_Read(Duration the_timeout, Channel& on);
void Set_For_Write(Duration the_timeout, Channel& on);
Duration Read_Timeout_Of(const Channel& the_channel);
Duration Write_Timeout_Of(const Channel& the_channel);

Baudrate Baudrate_Of(const Channel& the_channel);
Parity Parity_Of(const Channel& the_channel);
Stop_Bits Stop_Bits_Of(const Channel& the_channel);
Flow_Control Flow_Control_Of(const Channel& the_channel);
Byte_Size Byte_Size_Of(const Channel& the_channel);
// The highest of 115200, 57600, 38400, 19200 and 9600 that the port's UART reaches.
Baudrate Max_Baudrate_Of(const Channel& the_channel);

// Reads exactly the item's length of bytes within the read time-out.
void Receive(Unsigned::Byte_String& the_item, Channel& from);
void Receive(std::string& the_item, Channel& from);
Unsigned::Byte Byte_Of(Channel& from);
char Character_Of(Channel& from);

// Writes every byte within the write time-out.
void Send(const Unsigned::Byte_String& the_item, Channel& to);
void Send(const std::string& the_item, Channel& to);
void Send(Unsigned::Byte the_item, Channel& to);
void Send(char the_item, Channel& to);

// Reads and discards bytes until a read times out, then restores the read time-out.
void Flush(Channel& the_channel, Duration the_timeout = Default_Flush_Timeout);

// Closes the port; an operation waiting on it in another thread ends with Aborted.
void Free(const Port& the_port);

// Closes the channel's device and keeps its settings: until Open_Again, reads and writes
// raise No_Access, and the device is free for whatever else has its name by then.
void Close_Device(Channel& the_channel);
// Opens the channel's device again with its settings, after the line has failed (an
// adapter unplugged and plugged in again); false while it cannot be opened. Opened, it
// has no failure any more.
bool Open_Again(Channel& the_channel);
// Why the channel's device failed last ("the line hung up", the system's error text);
// empty when it has not failed since it was opened.
std::string Failure_Of(const Channel& the_channel);

// True when a channel could be opened on the port (do not ask about a port in use).
bool Is_Available(const Port& the_port);

}  // namespace Serial_Io
