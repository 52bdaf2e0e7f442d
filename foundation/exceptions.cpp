// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "foundation/exceptions.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "foundation/strings.h"

namespace Exceptions {

namespace {

// Records where an exception was made and turns exceptions into text for the log. The Traced
// constructor keeps raw return addresses; Stack_Text looks them up and demangles them when
// Information_Of asks for the text, so no names are searched at the raise. The overload for an
// exception_ptr rethrows it to reach the object, then hands it to the other overload.
constexpr int Max_Frames = 64;

std::string Demangled(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence free as the deleter; when it fails, the
  // name is returned as it came.
  std::unique_ptr<char, void (*)(void*)> result(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return (status == 0 && result) ? std::string(result.get()) : std::string(name);
}

std::string Stack_Text(const std::vector<void*>& stack) {
  std::string text;
  for (void* address : stack) {
    // Zeroed because dladdr may find nothing: dli_fname is then still null and the line holds only
    // the address.
    Dl_info info{};
    char line[64];
    std::snprintf(line, sizeof line, "%p", address);
    text += line;
    if (dladdr(address, &info) != 0 && info.dli_sname != nullptr) {
      text += " ";
      text += Demangled(info.dli_sname);
    } else if (info.dli_fname != nullptr) {
      text += " in ";
      text += info.dli_fname;
    }
    text += '\n';
  }
  return text;
}

}  // namespace

Traced::Traced(std::string name, std::string message) : name_(std::move(name)), message_(std::move(message)) {
  void* frames[Max_Frames];
  const int count = backtrace(frames, Max_Frames);
  // Skip this constructor's own frame.
  for (int i = 1; i < count; ++i) stack_.push_back(frames[i]);
}

std::string Place_Of(const char* file, int line) {
  const char* base = std::strrchr(file, '/');
  return std::string(base ? base + 1 : file) + ":" + std::to_string(line);
}

std::string Name_Of(const std::exception& occurrence) noexcept {
  try {
    if (const auto* traced = dynamic_cast<const Traced*>(&occurrence)) return traced->Name();
    return Demangled(typeid(occurrence).name());
  } catch (...) {
    return "unknown exception";
  }
}

std::string Information_Of(const std::exception& occurrence) noexcept {
  try {
    const auto* traced = dynamic_cast<const Traced*>(&occurrence);
    const std::string stack = traced ? Stack_Text(traced->Stack()) : std::string();
    // An exception that is not Traced has no stack here, so its text is just name and message.
    if (Strings::Trimmed(stack).empty()) {
      return Name_Of(occurrence) + ": " + occurrence.what();
    }
    return "Exception: " + Name_Of(occurrence) + "\n" + stack;
  } catch (...) {
    return "exception information unavailable";
  }
}

std::string Information_Of(std::exception_ptr occurrence) noexcept {
  try {
    // rethrow_exception must not be given a null pointer, hence the test first.
    if (occurrence) std::rethrow_exception(occurrence);
    return "no exception";
  } catch (const std::exception& e) {
    return Information_Of(e);
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace Exceptions
