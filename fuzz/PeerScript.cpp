/*
 * Turns fuzzer bytes into a scripted peer: readPeerScript cuts the data into pieces whose sizes
 * the input picks, and all() joins the pieces back into the one stream the peer sends.
 */
#include "PeerScript.h"

#include <algorithm>

namespace kestrel::fuzz {

PeerEnd peerEndFrom(unsigned bits) {
    switch (bits & 3u) {
    case 1:
        return PeerEnd::FallsSilent;
    case 2:
        return PeerEnd::Fails;
    default:
        return PeerEnd::Closes;
    }
}

std::string PeerScript::all() const {
    std::string bytes;
    for (const std::string& piece : Pieces)
        bytes += piece;
    return bytes;
}

PeerScript readPeerScript(std::string_view input, PeerEnd end) {
    constexpr unsigned MaxSizes = 16;
    PeerScript script;
    script.End = end;
    const std::size_t count = input.empty() ? 0 : static_cast<unsigned char>(input[0]) % MaxSizes;
    input.remove_prefix(std::min<std::size_t>(1, input.size()));
    const std::string_view sizes = input.substr(0, count);
    std::string_view bytes = input.substr(sizes.size());
    for (char size : sizes) {
        // A size byte of 0 gives a 1-byte piece and 255 a 256-byte piece; once the bytes run out
        // the piece is empty and is skipped, so no piece is empty.
        const std::string_view piece = bytes.substr(0, static_cast<unsigned char>(size) + 1u);
        if (!piece.empty())
            script.Pieces.emplace_back(piece);
        bytes.remove_prefix(piece.size());
    }
    if (!bytes.empty())
        script.Pieces.emplace_back(bytes);
    return script;
}

} // namespace kestrel::fuzz
