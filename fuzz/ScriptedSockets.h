#pragma once

#include "PeerScript.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kestrel::fuzz {

// The module "wsock32.dll" for the fuzz targets: one scripted peer instead
// of the network. Every connect succeeds at once, sends are recorded, and
// receives hand out the script's pieces, each receive at most the rest of
// the piece that has arrived. Waits answer at once: readable while a piece
// is there or the peer's close or failure is due, and never for a peer that
// has fallen silent, as a real wait would answer when its time is up.
//
// The module holds only the entries a TCP client uses, and of the real
// module only the conversions (htons, inet_addr, inet_ntoa and the like,
// which touch nothing): code that calls any other entry finds it missing
// and crashes, and the fuzzer reports it. Names resolve without a look-up:
// any name but one ending in UnknownHostSuffix is ResolvedAddress.
inline constexpr const char* ResolvedAddress = "192.0.2.1";
inline constexpr const char* UnknownHostSuffix = ".invalid";

// What the code under test did with its sockets since playPeer.
struct SocketRecord {
    int SocketsMade = 0;
    int Connects = 0;
    std::string ConnectedTo; // "address:port" of the last connect
    std::string Sent;        // every byte sent, in order
    // What each receive that gave bytes gave, in order.
    std::vector<std::string> Delivered;
    int Receives = 0; // every receive call, those that gave nothing included
    int Waits = 0;
    std::vector<long> WaitLimitsMs; // the limit of each wait that had one
    // A wait without a limit found nothing ready: a real one would wait for ever.
    bool WaitedForEver = false;
    // A receive in blocking mode asked a silent peer: a real one would wait
    // for ever. The fake answers it with WSAETIMEDOUT.
    bool ReceivedForEver = false;
    int Closes = 0;         // closesocket on an open handle
    bool EndSeen = false;   // a receive met the peer's close or failure
    std::size_t Unread = 0; // bytes of the script no receive has taken
};

// Puts the scripted module in place of the real one and starts the sockets
// layer on it. Once, before any input.
void useScriptedSockets();

// The peer every socket talks to from now on; clears the record.
void playPeer(PeerScript script);

const SocketRecord& socketRecord();

} // namespace kestrel::fuzz
