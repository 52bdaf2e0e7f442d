// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later
//
// The resets of the comms units (see tests/foundation/clean_state.h). The other units
// keep nothing beyond the objects their users own.
#pragma once

#include "comms/network_tcp_server.h"
#include "comms/os_pipe.h"
#include "tests/foundation/clean_state.h"

namespace Fixture {

inline void Reset_Comms() {
  Network::Tcp::Server::Close();
  Os::Pipe::Set_Peer_Check_For_Tests(nullptr);
  Os::Pipe::Set_Poll_For_Tests(nullptr);
}

}  // namespace Fixture
