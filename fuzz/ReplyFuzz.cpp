// libFuzzer entry for the reading of an HTTP reply: how long the reply
// declares itself to be (DeclaredReplyLength), and how the page fetcher
// reads it and splits it into status and body (FetchPage, whose socket
// talks to a scripted server: see ScriptedSockets.h).
//
// The input's layout:
//   byte 0  flags: bit 0 the fetch stops at the declared length
//           (FetchLimits::EndAtContentLength); bits 1-2 how the server ends
//           once it has sent everything (peerEndFrom: close, silence, failure)
//   then    the reply, in the pieces it arrives in (readPeerScript)
//
// Besides what the sanitizers report, an input fails when it breaks one of
// these promises:
//  - DeclaredReplyLength answers the same for the reply received so far
//    whether asked about all of it or, after each piece, from the place the
//    fetcher passes;
//  - the header ends at the first empty line, CR LF CR LF or LF LF; a
//    declared total is where the body starts plus the value of a
//    Content-Length line of the header, and a header without such a line
//    declares none;
//  - FetchPage reads every piece until the server ends, or, stopping at the
//    declared length, up to the receive that reaches it and not one byte
//    more; it is true exactly when it received something;
//  - the status is the three characters after the first blank of what was
//    received (the code, for a reply that starts with a status line);
//  - the body is what follows the first CR LF CR LF, or all that was
//    received when there is none, and nothing when nothing was;
//  - the request goes out once, whole, to port 80 of the page's host; every
//    wait has the fetch's limit, and the socket is closed at the end.

#include "FuzzCheck.h"
#include "PeerScript.h"
#include "ScriptedSockets.h"

#include "grab/PageFetcher.h"
#include "grab/PageRequest.h"
#include "grab/ReplyLength.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace kestrel;

constexpr const char* Target = "reply_fuzz";
constexpr std::string_view Address = "www.example.org/proxy/list.txt";
// The most one receive of the fetcher takes.
constexpr std::size_t ReceiveSize = 10000;

[[noreturn]] void broken(const fuzz::PeerScript& script, const char* what) {
    for (const std::string& piece : script.Pieces)
        fuzz::printEscaped("piece", piece);
    fuzz::promiseBroken(Target, what);
}

// ---- the reply's own account of its length --------------------------------

// Where the body starts: after the first empty line of either kind.
std::optional<std::size_t> bodyStart(std::string_view reply) {
    const std::size_t crlf = reply.find("\r\n\r\n");
    const std::size_t lf = reply.find("\n\n");
    std::optional<std::size_t> start;
    if (crlf != std::string_view::npos)
        start = crlf + 4;
    if (lf != std::string_view::npos && (!start || lf + 2 < *start))
        start = lf + 2;
    return start;
}

std::string lowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The values of the header's Content-Length lines (the name in any letter
// case), without the blanks around them and without leading zeros: "0" for
// a value of zeros alone.
std::vector<std::string> contentLengths(std::string_view header) {
    constexpr std::string_view Name = "content-length:";
    std::vector<std::string> values;
    while (!header.empty()) {
        const std::size_t end = std::min(header.find('\n'), header.size());
        const std::string_view line = header.substr(0, end);
        header.remove_prefix(std::min(end + 1, header.size()));
        if (lowerCase(line.substr(0, Name.size())) != Name)
            continue;
        std::string_view value = line.substr(Name.size());
        while (!value.empty() && static_cast<unsigned char>(value.front()) <= 32)
            value.remove_prefix(1);
        while (!value.empty() && static_cast<unsigned char>(value.back()) <= 32)
            value.remove_suffix(1);
        const std::size_t digits = value.find_first_not_of('0');
        if (digits != std::string_view::npos)
            value.remove_prefix(digits);
        else if (!value.empty())
            value = "0";
        values.emplace_back(value);
    }
    return values;
}

void checkAgainstHeader(const fuzz::PeerScript& script, std::string_view reply,
                        const DeclaredLength& declared) {
    const std::optional<std::size_t> start = bodyStart(reply);
    if (declared.HeaderEnded != start.has_value())
        broken(script, "the header's end is not where the first empty line is");
    if (!declared.Total)
        return;
    const std::vector<std::string> lengths = contentLengths(reply.substr(0, *start));
    if (*declared.Total < *start ||
        std::find(lengths.begin(), lengths.end(), std::to_string(*declared.Total - *start)) ==
            lengths.end())
        broken(script, "a declared total that no Content-Length line of the header gives");
}

// The reply as it grows, piece by piece: the fetcher asks after each piece,
// from 3 bytes before it, until the header has ended.
void checkDeclaredLength(const fuzz::PeerScript& script) {
    std::string reply;
    DeclaredLength stepwise;
    for (const std::string& piece : script.Pieces) {
        const std::size_t before = reply.size();
        reply += piece;
        if (!stepwise.HeaderEnded)
            stepwise = DeclaredReplyLength(reply, before < 3 ? 0 : before - 3);
        const DeclaredLength whole = DeclaredReplyLength(reply);
        if (whole.HeaderEnded != stepwise.HeaderEnded || whole.Total != stepwise.Total)
            broken(script, "asked piece by piece, DeclaredReplyLength answers otherwise than "
                           "for the whole");
        checkAgainstHeader(script, reply, whole);
        if (ReplyComplete(reply) != (whole.Total && reply.size() >= *whole.Total))
            broken(script, "ReplyComplete disagrees with the declared total");
    }
}

// ---- the fetch ------------------------------------------------------------

// What the fetch is to receive: every piece, or, when it stops at the
// declared length, up to the receive that reaches it.
std::string expectedReception(const fuzz::PeerScript& script, bool stopAtLength) {
    std::string received;
    for (std::string_view piece : script.Pieces) {
        while (!piece.empty()) {
            received += piece.substr(0, ReceiveSize);
            piece.remove_prefix(std::min(piece.size(), ReceiveSize));
            const DeclaredLength declared = DeclaredReplyLength(received);
            if (stopAtLength && declared.Total && received.size() >= *declared.Total)
                return received;
        }
    }
    return received;
}

void checkFetch(const fuzz::PeerScript& script, const FetchLimits& limits) {
    const std::string expected = expectedReception(script, limits.EndAtContentLength);
    fuzz::playPeer(script);
    std::string body = "left from before";
    std::string status = "left from before";
    const bool received = FetchPage(Address, body, status, limits, ProxySettings{});
    const fuzz::SocketRecord& record = fuzz::socketRecord();

    if (received != !expected.empty())
        broken(script, received ? "true, but nothing was to be received"
                                : "false, but something was to be received");
    if (record.Unread != script.all().size() - expected.size())
        broken(script, "the fetch took another number of bytes than it was to receive");
    const std::size_t blank = expected.find(' ');
    if (status != (blank == std::string::npos ? std::string() : expected.substr(blank + 1, 3)))
        broken(script, "the status is not the three characters after the first blank");
    const std::size_t headerEnd = expected.find("\r\n\r\n");
    if (body != (headerEnd == std::string::npos ? expected : expected.substr(headerEnd + 4)))
        broken(script, "the body is not what follows the first CR LF CR LF");

    if (record.Sent != BuildPageRequest(SplitPageAddress(Address)))
        broken(script, "the request did not go out once and whole");
    if (record.Connects != 1 || record.ConnectedTo != std::string(fuzz::ResolvedAddress) + ":80")
        broken(script, "the fetch did not connect once to port 80 of the page's host");
    if (record.Closes != 1)
        broken(script, "the socket was not closed");
    if (record.WaitedForEver || record.ReceivedForEver ||
        std::any_of(record.WaitLimitsMs.begin(), record.WaitLimitsMs.end(),
                    [&](long limit) { return limit != limits.WaitMs; }))
        broken(script, "a wait without the fetch's limit");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::useScriptedSockets();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const unsigned flags = input.empty() ? 0 : static_cast<unsigned char>(input[0]);
    const fuzz::PeerScript script = fuzz::readPeerScript(
        input.substr(std::min<std::size_t>(1, size)), fuzz::peerEndFrom(flags >> 1));
    checkDeclaredLength(script);
    FetchLimits limits;
    limits.EndAtContentLength = (flags & 1u) != 0;
    checkFetch(script, limits);
    return 0;
}
