// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_udp.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace Udp = Network::Udp;

// A socket bound to an ephemeral port on every interface, and its loopback address.
struct Bound {
  // The one-second limit applies to receives that give no wait of their own, so a lost datagram
  // fails a test instead of hanging it.
  Udp::Socket socket = Udp::Socket_For("", Network::Ephemeral_Port, Udp::Duration(1.0));
  // The port is read from the socket, so this member must stay declared after it: members are
  // initialized in the order of their declaration.
  Network::Socket_Address address{Network::Loopback_Address, Udp::Port_Of(socket)};
  ~Bound() { Udp::Close(socket); }
};

// A datagram from Stranger to Link (at Link_Address) is not received; one from Peer is.
void Expect_Hears_Only_Its_Peer(const Udp::Socket& link, const Network::Socket_Address& link_address, const Bound& peer,
                                const Bound& stranger) {
  char buffer[8] = {};
  // The stranger sends first. Had its datagram merely been delayed, the second receive would
  // return "no" and not "ok". The time-out is the link's own, so callers give the link a short
  // one.
  Udp::Send("no", 2, link_address, stranger.socket);
  EXPECT_THROW(Udp::Receive(buffer, sizeof buffer, link), Network::Timeout);
  Udp::Send("ok", 2, link_address, peer.socket);
  ASSERT_EQ(Udp::Receive(buffer, sizeof buffer, link), 2u);
  EXPECT_EQ(std::string(buffer, 2), "ok");
}

TEST(Udp, BoundSocketReceivesFromAnySender) {
  Bound receiver;
  const std::string text = "state?";
  Udp::Send(text.data(), text.size(), receiver.address);  // from the unit's unbound socket
  Bound sender;
  Udp::Send("xy", 2, receiver.address, sender.socket);
  char buffer[16] = {};
  Network::Socket_Address from;
  ASSERT_EQ(Udp::Receive(buffer, sizeof buffer, receiver.socket), text.size());
  EXPECT_EQ(std::string(buffer, text.size()), text);
  ASSERT_EQ(Udp::Receive(buffer, sizeof buffer, from, receiver.socket), 2u);
  EXPECT_EQ(std::string(buffer, 2), "xy");
  // The sender is bound to every interface, yet its datagram carries the loopback address as its
  // source, because it was sent to that address.
  EXPECT_EQ(from, sender.address);
}

TEST(Udp, ConnectedSocketTalksOnlyToItsPeer) {
  Bound peer;
  Bound stranger;
  const Udp::Socket connected = Udp::Socket_For("127.0.0.1", peer.address.Port, Udp::Duration(0.05));
  // The system chose the port of the connected socket, so the peer learns it from this first
  // datagram. The stranger needs that address to have a target at all.
  Udp::Send("go", 2, connected);
  char buffer[8] = {};
  Network::Socket_Address from;
  ASSERT_EQ(Udp::Receive(buffer, sizeof buffer, from, peer.socket), 2u);
  const Network::Socket_Address connected_address = from;

  Expect_Hears_Only_Its_Peer(connected, connected_address, peer, stranger);
  Udp::Close(connected);
}

TEST(Udp, BoundAndConnectedSocketKeepsItsPortAndHearsOnlyItsPeer) {
  Bound peer;
  Bound stranger;
  // The probe only finds a free port number. It must be closed before the link can bind the same
  // port.
  Udp::Socket probe = Udp::Socket_For("", Network::Ephemeral_Port, Udp::Duration(0.05));
  const Network::Port_Number local_port = Udp::Port_Of(probe);
  Udp::Close(probe);
  const Udp::Socket link = Udp::Socket_For(local_port, peer.address, Udp::Duration(0.05));
  EXPECT_EQ(Udp::Port_Of(link), local_port);
  const Network::Socket_Address link_address{Network::Loopback_Address, local_port};
  Expect_Hears_Only_Its_Peer(link, link_address, peer, stranger);
  Udp::Close(link);
}

TEST(Udp, SilentSocketTimesOut) {
  Bound receiver;
  char buffer[8];
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(Udp::Receive(buffer, sizeof buffer, Udp::Duration(0.1), receiver.socket), Network::Timeout);
  const auto waited = std::chrono::steady_clock::now() - start;
  // The wait given in the call replaces the socket's own one second. The lower bound leaves 5 ms
  // for rounding.
  EXPECT_GE(waited, 95ms);
  EXPECT_LT(waited, 2s);
}

TEST(Udp, OverlongDatagramIsRefusedAndTheNextOneRead) {
  Bound receiver;
  Udp::Send("0123456789", 10, receiver.address);
  Udp::Send("abc", 3, receiver.address);
  char buffer[4] = {};
  // Ten bytes do not fit into four. The whole datagram is dropped, so the next receive starts with
  // "abc" and not with the rest of the digits.
  EXPECT_THROW(Udp::Receive(buffer, sizeof buffer, receiver.socket), Udp::Message_Too_Long);
  ASSERT_EQ(Udp::Receive(buffer, sizeof buffer, receiver.socket), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST(Udp, DatagramRecords) {
  struct Reply {
    std::array<char, 6> bytes;
  };
  Bound receiver;
  Bound sender;
  Reply full{};
  full.bytes = {'a', 'b', 'c', 'd', 'e', 'f'};
  // Only the first four of the six bytes are sent, and the receiver fills the missing two with
  // zeros. One byte more than the record holds is refused, as it would be read from beyond the
  // record.
  Udp::Generic_Send(full, 4, receiver.address, sender.socket);  // a shorter variant
  Udp::Generic_Send(full, sizeof full, receiver.address, sender.socket);
  EXPECT_THROW(Udp::Generic_Send(full, sizeof full + 1, receiver.address, sender.socket), Constraint_Error);
  EXPECT_EQ(Udp::Generic_Datagram_From<Reply>(receiver.socket).bytes, (std::array<char, 6>{'a', 'b', 'c', 'd', 0, 0}));
  EXPECT_EQ(Udp::Generic_Datagram_From<Reply>(receiver.socket).bytes, full.bytes);
  Udp::Send("1234567", 7, receiver.address);
  EXPECT_THROW(Udp::Generic_Datagram_From<Reply>(receiver.socket), Udp::Message_Too_Long);
}

TEST(Udp, ErrorsAndLimits) {
  const Udp::Socket socket = Udp::Socket_For("", Network::Ephemeral_Port, Udp::Infinite);
  // This is 4,294,967,296 ms, or 2 to the power of 32, one more than an unsigned 32-bit count can
  // hold. Cut to 32 bits it would become a wait of zero.
  EXPECT_THROW(Udp::Wait_For(socket.The_Socket, Udp::Duration(4'294'967.296)), Constraint_Error);
  Udp::Close(socket);
  Udp::Close(socket);  // closing twice is harmless
  // The socket object is const and outlives its Close. Using it afterwards must fail with the
  // error of the direction tried, and the receive must not pass this off as a time-out.
  EXPECT_THROW(Udp::Send("x", 1, Network::Socket_Address{Network::Loopback_Address, 9}, socket),
               Network::Transmission_Error);
  char buffer[4];
  EXPECT_THROW(Udp::Receive(buffer, sizeof buffer, Udp::Duration(0.01), socket), Network::Receive_Error);
}

}  // namespace
