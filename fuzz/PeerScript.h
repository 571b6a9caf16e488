#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrel::fuzz {

// How a scripted peer ends once it has sent all its pieces.
enum class PeerEnd {
    Closes,      // a receive gives 0
    FallsSilent, // nothing more comes, and the connection stays open
    Fails,       // a receive fails (the connection was reset)
};

// 0 and 3 close, 1 falls silent, 2 fails: two bits of an input's flags.
PeerEnd peerEndFrom(unsigned bits);

// What a peer sends, in the pieces it arrives in; no piece is empty.
struct PeerScript {
    std::vector<std::string> Pieces;
    PeerEnd End = PeerEnd::Closes;

    std::string all() const;
};

// Cuts a script from fuzzer bytes: a count byte (taken modulo 16), that many
// size bytes (each one more than its value, so 1 to 256), then the bytes the
// peer sends, in pieces of those sizes, the rest as a last piece. Sizes
// beyond the bytes there are cut short. Small pieces are what make a reader
// meet a message cut at every place.
PeerScript readPeerScript(std::string_view input, PeerEnd end);

} // namespace kestrel::fuzz
