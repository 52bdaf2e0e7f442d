// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The program's own exceptions and their rendering for the log.
//
// Every exception the program raises derives from Exceptions::Traced, which records the
// call stack at the place where it is constructed (that is, where it is thrown).
// A unit declares its exceptions with QV_DECLARE_EXCEPTION and raises them with
// QV_RAISE, which gives them the place of the raise ("file.cpp:123") as their message.
#pragma once

#include <exception>
#include <string>
#include <vector>

namespace Exceptions {

class Traced : public std::exception {
 public:
  // Name: the full name of the exception, e.g. "Error.Occurred".
  Traced(std::string name, std::string message);

  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& Name() const noexcept { return name_; }
  const std::string& Message() const noexcept { return message_; }
  // The return addresses captured where the exception was made, innermost first.
  const std::vector<void*>& Stack() const noexcept { return stack_; }

 private:
  std::string name_;
  std::string message_;
  std::vector<void*> stack_;
};

// "file.cpp:123": the place of a raise, as the message of a unit's exception.
std::string Place_Of(const char* file, int line);

// A multi-line text describing an exception occurrence for the log: "Exception: ",
// its full name, a line feed, then the call stack one frame per line; when no call
// stack can be rendered, the standard information (name and message). Never raises.
std::string Information_Of(const std::exception& occurrence) noexcept;
std::string Information_Of(std::exception_ptr occurrence) noexcept;

// The full name of an exception ("Error.Occurred", or the demangled C++ type name).
std::string Name_Of(const std::exception& occurrence) noexcept;

}  // namespace Exceptions

// A range error: a value outside its type's range, an index outside a list.
class Constraint_Error : public Exceptions::Traced {
 public:
  explicit Constraint_Error(std::string message = "range check failed")
      : Traced("Constraint_Error", std::move(message)) {}
};

#define QV_DECLARE_EXCEPTION(Type, Full_Name)                                                        \
  class Type : public ::Exceptions::Traced {                                                         \
   public:                                                                                           \
    explicit Type(std::string message = {}) : ::Exceptions::Traced(Full_Name, std::move(message)) {} \
  }

#define QV_RAISE(Type) throw Type(::Exceptions::Place_Of(__FILE__, __LINE__))
