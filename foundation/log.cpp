// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Placeholder until the log file is written: nothing is enabled, nothing is written.

#include "foundation/log.h"

namespace Log {

void Start() {}
void Stop() {}
std::uint32_t Generation() { return 1; }
Category Lookup(const std::string&) { return Other_Category; }
bool Is_Enabled(Category) { return false; }
void Write(const std::string&, Category) {}
void Write(const std::string&) {}
void Write(const std::string&, std::exception_ptr) {}
void Write(std::exception_ptr) {}
Category Debug() { return Other_Category; }
void Last_Chance_Handler(std::exception_ptr) {}

bool Traces::Is_Enabled() const { return false; }
void Traces::Write(const std::string&) const {}
void Traces::Warning(const std::string&) const {}
void Traces::Error(const std::string&) const {}
void Traces::Termination(std::exception_ptr) const {}
Category Traces::Category_Of() const { return Other_Category; }

}  // namespace Log

namespace Date_Time {
std::string Image() { return {}; }
}  // namespace Date_Time
