// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// Questions about the operating system the program runs on.
#pragma once

#include <string>

namespace Os {

enum class Family_Name { Linux = 0, Osx = 1, Windows = 2 };

Family_Name Family();  // Linux
bool Is_Windows();
bool Is_Osx();
bool Is_Linux();

// The name of the user who runs the program (at most 99 characters); "" when it cannot
// be read.
std::string User_Name();
// The computer's host name; "" when it cannot be read.
std::string Computer_Name();
// True while the system is going down: a shut-down has been scheduled or begun, which
// systemd shows by the file /run/nologin.
bool Is_Shutting_Down();

}  // namespace Os
