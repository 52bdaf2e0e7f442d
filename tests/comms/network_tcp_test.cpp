// Quorvale - telescope mount control
// Copyright (C) 2026 the Quorvale developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "comms/network_tcp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "loopback.h"

namespace {

using namespace std::chrono_literals;
using Network::Tcp::Protocol;
namespace Tcp = Network::Tcp;

// Each group of texts here has its own error type: malformed IPv4 text gives Socket_Error, an IPv6
// text Constraint_Error, and an empty host name Host_Error. Code that catches one of them depends
// on this split.
TEST(NetworkAddress, ParsingAndImages) {
  EXPECT_EQ(Network::Ip_Address_Of("192.168.1.20"), Network::Ip_Address(192, 168, 1, 20));
  EXPECT_EQ(Network::Image_Of(Network::Loopback_Address), "127.0.0.1");
  EXPECT_EQ(Network::Image_Of(Network::Ip_Address(10, 0, 200, 7)), "10.0.200.7");
  EXPECT_EQ(Network::Ip_Address_Of_Host("10.1.2.3"), Network::Ip_Address(10, 1, 2, 3));
  // The four texts fail in different ways: nothing at all, three parts instead of four, a part
  // above 255, and parts that are not numbers.
  for (const char* bad : {"", "1.2.3", "256.1.1.1", "a.b.c.d"}) {
    EXPECT_THROW(Network::Ip_Address_Of(bad), Network::Socket_Error) << bad;
  }
  EXPECT_THROW(Network::Ip_Address_Of("::1"), Constraint_Error);
  EXPECT_THROW(Network::Ip_Address_Of_Host(""), Network::Host_Error);
}

TEST(NetworkAddress, ErrorKinds) {
  struct Case {
    int code;
    Network::Error_Kind kind;
    const char* image;
  };
  for (const Case& c :
       {Case{ECONNRESET, Network::Error_Kind::Connection_Reset_By_Peer, "CONNECTION_RESET_BY_PEER"},
        Case{ETIMEDOUT, Network::Error_Kind::Connection_Timed_Out, "CONNECTION_TIMED_OUT"},
        Case{ECONNABORTED, Network::Error_Kind::Software_Caused_Connection_Abort, "SOFTWARE_CAUSED_CONNECTION_ABORT"},
        Case{ECONNREFUSED, Network::Error_Kind::Connection_Refused, "CONNECTION_REFUSED"}}) {
    // The message text is left empty, so the kind can come only from the errno value the exception
    // carries.
    EXPECT_EQ(Network::Exception_Kind(Network::Socket_Error(c.code, "")), c.kind);
    EXPECT_EQ(Network::Image_Of(c.kind), c.image);
  }
  // An exception that carries no socket error code falls back to Cannot_Resolve_Error, while a
  // failed name lookup keeps a kind of its own.
  EXPECT_EQ(Network::Exception_Kind(std::runtime_error("other")), Network::Error_Kind::Cannot_Resolve_Error);
  EXPECT_EQ(Network::Exception_Kind(Network::Host_Error()), Network::Error_Kind::Host_Name_Lookup_Failure);
}

// What a framed read does with the bytes on the wire.
TEST(TcpFraming, ReceivedHeaders) {
  struct Case {
    Protocol protocol;
    std::string wire;
    bool refused;
    std::string payload;
  };
  // Le16_Included counts its own two header bytes: lengths 0 and 1 are impossible, 2 is an empty
  // payload, and 5 leaves three bytes. Le32_Excluded counts the payload alone, so 0 is valid
  // there. The last length is one above the largest accepted payload.
  const Case cases[] = {
      {Protocol::Le16_Included, std::string("\x00\x00", 2), true, ""},
      {Protocol::Le16_Included, std::string("\x01\x00", 2), true, ""},
      {Protocol::Le16_Included, std::string("\x02\x00", 2), false, ""},
      {Protocol::Le16_Included, std::string("\x05\x00xyz", 5), false, "xyz"},
      {Protocol::Le32_Excluded, std::string("\x00\x00\x00\x00", 4), false, ""},
      {Protocol::Le32_Excluded, std::string("\x03\x00\x00\x00xyz", 7), false, "xyz"},
      {Protocol::Le32_Excluded, std::string("\x41\x42\x0F\x00", 4), true, ""},  // 1,000,001
  };
  for (const Case& c : cases) {
    Loop::Pair pair(c.protocol);
    pair.Write(c.wire + "!");  // a byte behind the message
    if (c.refused) {
      EXPECT_THROW(Tcp::String_From(pair.Ours, 1s), Tcp::Bad_Protocol);
    } else {
      EXPECT_EQ(Tcp::String_From(pair.Ours, 1s), c.payload);
    }
    // Nothing behind the header or the message has been taken.
    EXPECT_EQ(Loop::Available(pair.Ours.The_Socket), "!");
  }
}

TEST(TcpFraming, LargestPayloadIsRead) {
  Loop::Pair pair(Protocol::Le32_Excluded);
  const std::string payload(1'000'000, 'q');
  // The header bytes 40 42 0F 00 are 0x000F4240, or 1,000,000, exactly the limit. The write has a
  // thread of its own because so many bytes may not fit in the socket buffers until the reader
  // below takes them.
  std::thread writer([&] { pair.Write(std::string("\x40\x42\x0F\x00", 4) + payload); });
  const auto bytes = Tcp::Byte_String_From(pair.Ours, 5s);
  writer.join();
  EXPECT_EQ(bytes.size(), payload.size());
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), payload);
}

TEST(TcpFraming, SentBytes) {
  struct Case {
    Protocol protocol;
    std::string text;
    std::string wire;
  };
  // The same two-byte text gets length 4 under Le16_Included (2 + 2) and length 2 under
  // Le32_Excluded. Raw adds nothing, so an empty raw text puts no byte on the wire, whereas an
  // empty framed one still sends its header.
  const Case cases[] = {
      {Protocol::Le16_Included, "", std::string("\x02\x00", 2)},
      {Protocol::Le32_Excluded, "", std::string("\x00\x00\x00\x00", 4)},
      {Protocol::Raw, "", ""},
      {Protocol::Le16_Included, "ab",
       std::string("\x04\x00"
                   "ab",
                   4)},
      {Protocol::Le32_Excluded, "ab",
       std::string("\x02\x00\x00\x00"
                   "ab",
                   6)},
      {Protocol::Raw, ":GR#", ":GR#"},
  };
  for (const Case& c : cases) {
    Loop::Pair pair(c.protocol);
    Tcp::Send(c.text, pair.Ours);
    EXPECT_EQ(Loop::Available(pair.Peer), c.wire);
  }
}

TEST(TcpFraming, LongestLe16Payload) {
  Loop::Pair pair(Protocol::Le16_Included);
  // The length field covers the header too: 65,534 + 2 = 65,536 no longer fits in 16 bits, while
  // 65,533 + 2 = 65,535 just does and goes out as FF FF.
  EXPECT_THROW(Tcp::Send(std::string(65'534, 'x'), pair.Ours), Constraint_Error);
  // The refusal has to come before the first byte is sent. A header without its payload would
  // leave the peer waiting in the middle of a message.
  EXPECT_EQ(Loop::Available(pair.Peer), "");
  std::thread sender([&] { Tcp::Send(std::string(65'533, 'x'), pair.Ours); });
  const std::string wire = Loop::Exactly(pair.Peer, 65'535);
  sender.join();
  ASSERT_EQ(wire.size(), 65'535u);
  EXPECT_EQ(wire.substr(0, 2), "\xFF\xFF");
  // The search starts behind the two header bytes, so finding nothing means that the whole payload
  // arrived unchanged.
  EXPECT_EQ(wire.find_first_not_of('x', 2), std::string::npos);
}

TEST(TcpFraming, RawMessagesEndAtTheTerminator) {
  Loop::Pair pair(Protocol::Raw);
  pair.Write("ab#cd#");
  // Both messages are written at once, so the first read must stop at its terminator, which is
  // part of the result, and leave the second message for the next call.
  EXPECT_EQ(Tcp::Raw_String_From(pair.Ours, '#', 1s), "ab#");
  EXPECT_EQ(Tcp::Raw_String_From(pair.Ours, '#', 1s), "cd#");
}

TEST(TcpFraming, RawReadKeepsItsBytesAfterATimeout) {
  Loop::Pair pair(Protocol::Raw);
  pair.Write("ab");
  // The time-out strikes in the middle of a message. The two bytes already taken must be kept for
  // this connection, or the next read would return only "c#".
  EXPECT_THROW(Tcp::Raw_String_From(pair.Ours, '#', 50ms), Network::Timeout);
  pair.Write("c#");
  EXPECT_EQ(Tcp::Raw_String_From(pair.Ours, '#', 1s), "abc#");
}

// A read whose deadline passes just as the terminator arrives keeps the whole message:
// the next read hands it over at once and takes nothing of the message behind it.
TEST(TcpFraming, RawMessageCompletedAtTheDeadlineComesNext) {
  Loop::Pair pair(Protocol::Raw);
  pair.Write("ab#cd#");
  pollfd readable{pair.Ours.The_Socket, POLLIN, 0};
  // Wait until the bytes have arrived. Otherwise a read with no time to wait could find the socket
  // empty and take nothing, and the count of three reads below would be off.
  ASSERT_EQ(poll(&readable, 1, 1000), 1);
  for (int byte = 0; byte < 3; ++byte) {
    // The three reads take 'a', 'b' and '#' in turn. The third one holds the complete message but
    // still reports the time-out, so the read after the loop has to find "ab#" among the kept
    // bytes.
    EXPECT_THROW(Tcp::Raw_String_From(pair.Ours, '#', 0s), Network::Timeout);  // one byte per look
  }
  EXPECT_EQ(Tcp::Raw_String_From(pair.Ours, '#', 1s), "ab#");
  EXPECT_EQ(Tcp::Raw_String_From(pair.Ours, '#', 1s), "cd#");
}

TEST(TcpFraming, OverlongRawMessageIsRefused) {
  Loop::Pair pair(Protocol::Raw);
  std::thread writer([&] { pair.Write(std::string(Tcp::Max_Raw_Message_Length + 10, 'x') + "#"); });
  // With no deadline, only the length check can refuse this message. Without that check the read
  // would reach the terminator and return the text, so the test would fail and not hang.
  EXPECT_THROW(Tcp::Raw_String_From(pair.Ours, '#', Tcp::Forever), Tcp::Bad_Protocol);
  writer.join();
}

TEST(TcpFraming, ReadsThatDoNotFitTheFraming) {
  // A raw stream has no header to take a length from, and a framed one has no terminator. Either
  // mismatch is the caller's mistake and is reported as Usage_Error before any data is needed.
  Loop::Pair raw(Protocol::Raw);
  EXPECT_THROW(Tcp::String_From(raw.Ours, 1s), Tcp::Usage_Error);
  Loop::Pair framed(Protocol::Le16_Included);
  EXPECT_THROW(Tcp::Raw_String_From(framed.Ours, '#', 1s), Tcp::Usage_Error);
}

// The peer leaves before or within a message: No_Client at once, whatever the time-out.
TEST(TcpFraming, PeerClosesWithinAMessage) {
  // The peer leaves before the first byte, within the two-byte header, and within the payload:
  // length 5 promises three bytes and only one comes.
  const std::string sent_before_close[] = {"", std::string("\x05", 1), std::string("\x05\x00x", 3)};
  for (const std::string& sent : sent_before_close) {
    Loop::Pair pair(Protocol::Le16_Included);
    pair.Write(sent);
    pair.Close_Peer();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(Tcp::String_From(pair.Ours, 60s), Tcp::No_Client) << sent.size();
    // The bound lies far below the 60 s time-out, so a read that waited for its deadline after the
    // peer had gone would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  }
}

TEST(TcpFraming, ZeroTimeoutOnlyLooks) {
  Loop::Pair pair(Protocol::Raw);
  EXPECT_THROW(Tcp::Get_Data_From(pair.Ours.The_Socket, 1, 0s), Network::Timeout);
  pair.Write("z");
  EXPECT_EQ(Loop::Available(pair.Ours.The_Socket), "z");
}

TEST(TcpFraming, DeadlineAfterTheHeaderShutsTheConnection) {
  Loop::Pair pair(Protocol::Le16_Included);
  // Length 6 promises four payload bytes, but only one follows, so the deadline passes with the
  // header already taken.
  pair.Write(std::string("\x06\x00x", 3));
  EXPECT_THROW(Tcp::String_From(pair.Ours, 100ms), Network::Timeout);
  // After half a message the next read would take payload bytes for a header. The connection is
  // therefore shut, unlike a raw one, which can go on after a time-out.
  EXPECT_TRUE(Loop::Sees_End(pair.Peer));
}

TEST(TcpFraming, UnlimitedTimeoutsWaitForData) {
  for (const Tcp::Duration timeout : {Tcp::Forever, Tcp::Duration(Tcp::Unlimited)}) {
    Loop::Pair pair(Protocol::Le16_Included);
    std::thread writer([&] {
      // The delay lets the read begin on an empty socket, so that a value wrongly treated as a
      // zero time-out shows up as a Timeout.
      std::this_thread::sleep_for(20ms);
      pair.Write(std::string("\x03\x00k", 3));
    });
    EXPECT_EQ(Tcp::String_From(pair.Ours, timeout), "k");
    writer.join();
  }
}

TEST(TcpFraming, MessageRecords) {
  struct Record {
    std::uint8_t bytes[4];
  };
  struct Case {
    Protocol protocol;
    std::string wire;
    bool refused;
    std::string record;
  };
  // The record has four bytes. A shorter payload is filled up with zeros, but an empty one is
  // refused, although String_From accepts it, and so is one of five bytes. Raw has no length, so
  // the record's own size decides how much is read.
  const Case cases[] = {
      {Protocol::Le16_Included,
       std::string("\x06\x00"
                   "abcd",
                   6),
       false, "abcd"},
      {Protocol::Le16_Included,
       std::string("\x04\x00"
                   "ab",
                   4),
       false, std::string("ab\0\0", 4)},
      {Protocol::Le16_Included, std::string("\x02\x00", 2), true, ""},
      {Protocol::Le16_Included,
       std::string("\x07\x00"
                   "abcde",
                   7),
       true, ""},
      {Protocol::Raw, "wxyz", false, "wxyz"},
  };
  for (const Case& c : cases) {
    Loop::Pair pair(c.protocol);
    pair.Write(c.wire);
    if (c.refused) {
      EXPECT_THROW(Tcp::Generic_Message_From<Record>(pair.Ours), Tcp::Bad_Protocol);
    } else {
      const Record record = Tcp::Generic_Message_From<Record>(pair.Ours);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes), 4), c.record);
    }
  }
}

TEST(TcpListener, ZeroTimeoutDoesNotAccept) {
  const auto listener = Tcp::Create_Socket_For(0, Protocol::Raw);
  const int client = Loop::Connect(Tcp::Port_Of(listener));
  Network::Ip_Address address;
  // The client is already connected, since the system completes connections before they are
  // accepted. A zero time-out still refuses to take it, and it must stay queued for the accept
  // that follows.
  EXPECT_THROW(Tcp::Accept_Client_From(listener, address, 0s), Network::Timeout);
  const Tcp::Socket accepted = Tcp::Accept_Client_From(listener, address, 1s);
  EXPECT_EQ(address, Network::Loopback_Address);
  EXPECT_EQ(accepted.The_Timeout, Tcp::Forever);
  Tcp::Close(accepted);
  ::close(client);
  Tcp::Close(listener);
}

TEST(TcpListener, CloseFromAnotherThreadAbortsTheWait) {
  const auto listener = Tcp::Create_Socket_For(0, Protocol::Raw);
  // The pause gives the accept below time to start waiting. No client ever connects, and the close
  // must be reported as Aborted, not as a socket error or a time-out.
  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    Tcp::Close(listener);
  });
  EXPECT_THROW(Tcp::Accept_Client_From(listener), Tcp::Aborted);
  closer.join();
}

TEST(TcpListener, PortInUse) {
  // Port 0 lets the system choose a free port, so the second attempt meets a port that is
  // certainly taken.
  const auto first = Tcp::Create_Socket_For(0, Protocol::Raw);
  EXPECT_THROW(Tcp::Create_Socket_For(Tcp::Port_Of(first), Protocol::Raw), Tcp::Port_In_Use);
  Tcp::Close(first);
}

TEST(TcpListener, AnAddressOfAnotherComputerIsToldFromAPortInUse) {
  // 192.0.2.1 lies in a block kept for documentation: no computer has it.
  EXPECT_THROW(Tcp::Create_Socket_For(0, Protocol::Raw, Network::Ip_Address(192, 0, 2, 1)), Tcp::Not_Local_Address);
}

TEST(TcpSocket, CloseWakesABlockedReader) {
  Loop::Pair pair(Protocol::Raw);
  Tcp::Socket copy = pair.Ours;
  std::thread closer([&] {
    // The copy refers to the same descriptor as the reader's socket. Shutting it down wakes the
    // blocked read, which sees the end of the stream and reports it as a departed peer.
    std::this_thread::sleep_for(50ms);
    ::shutdown(copy.The_Socket, SHUT_RDWR);
  });
  EXPECT_THROW(Tcp::Raw_String_From(pair.Ours, '#', Tcp::Forever), Tcp::No_Client);
  closer.join();
}

TEST(TcpSocket, SendToAGonePeer) {
  Loop::Pair pair(Protocol::Raw);
  pair.Close_Peer();
  // The first sends to a closed peer can succeed, because the system accepts the bytes before it
  // learns that the connection is gone. Hence the repeated attempts with pauses, until one is
  // refused.
  const auto send_until_refused = [&] {
    for (int i = 0; i < 100; ++i) {
      Tcp::Send(std::string(1000, 'x'), pair.Ours);
      std::this_thread::sleep_for(1ms);
    }
  };
  EXPECT_THROW(send_until_refused(), Tcp::No_Client);
}

TEST(TcpSocket, ConnectToAClosedPortFails) {
  // Opening and closing a listener yields a port number on which nothing listens any more.
  const auto listener = Tcp::Create_Socket_For(0, Protocol::Raw);
  const auto port = Tcp::Port_Of(listener);
  Tcp::Close(listener);
  EXPECT_THROW(Tcp::Socket_For("127.0.0.1", port, Protocol::Raw, 1s), Network::Socket_Error);
}

}  // namespace
