// libFuzzer entry for the reading of an HTTP reply: how long the reply
// declares itself to be (DeclaredReplyLength), and how the page fetcher
// reads it, splits it into status and body and judges whether it is whole
// (FetchPageReply, whose socket talks to a scripted server: see
// ScriptedSockets.h).
//
// The input's layout:
//   byte 0  flags: bit 0 the fetch stops at the declared length
//           (FetchLimits::EndAtContentLength); bits 1-2 how the server ends
//           once it has sent everything (peerEndFrom: close, silence,
//           failure); bits 3-7, when not all 0, a reply cap of 8 times their
//           value in bytes (FetchLimits::MaxReplyBytes) instead of the default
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
//  - the fetch reads every piece until the server ends, or, stopping at the
//    declared length, up to the receive that reaches it and not one byte
//    more; it never keeps more than the cap, and reads one byte past it only
//    to learn that the reply does not fit; it has received something exactly
//    when it kept something;
//  - the reply is too large exactly when it did not fit; else it is cut
//    short exactly when it ended before its declared total, or, without one,
//    when the connection failed;
//  - the status is the three characters after the first blank of what was
//    kept (the code, for a reply that starts with a status line);
//  - the body is what follows the first empty line, or all that was kept
//    when there is none, and nothing when nothing was;
//  - the request goes out once, whole, to port 80 of the page's host; no
//    wait is longer than the fetch's limit, and the socket is closed at the
//    end.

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

// What the fetch is to take from the server and keep, and how its reading
// ends: every piece, or, when it stops at the declared length, up to the
// receive that reaches it; never more than the cap, asking for one byte more
// than the room left.
struct Reception {
    std::string Kept;
    std::size_t Taken = 0;
    bool TooLarge = false;
};

Reception expectedReception(const fuzz::PeerScript& script, const FetchLimits& limits) {
    Reception reception;
    std::string& kept = reception.Kept;
    for (std::string_view piece : script.Pieces) {
        while (!piece.empty()) {
            const std::size_t room = limits.MaxReplyBytes - kept.size();
            const std::string_view got = piece.substr(0, std::min(ReceiveSize, room + 1));
            piece.remove_prefix(got.size());
            reception.Taken += got.size();
            kept += got.substr(0, room);
            if (got.size() > room) {
                reception.TooLarge = true;
                return reception;
            }
            const DeclaredLength declared = DeclaredReplyLength(kept);
            if (limits.EndAtContentLength && declared.Total && kept.size() >= *declared.Total)
                return reception;
        }
    }
    return reception;
}

ReplyCut expectedCut(const fuzz::PeerScript& script, const Reception& reception) {
    if (reception.TooLarge)
        return ReplyCut::TooLarge;
    const DeclaredLength declared = DeclaredReplyLength(reception.Kept);
    if (declared.Total)
        return reception.Kept.size() < *declared.Total ? ReplyCut::Short : ReplyCut::None;
    return script.End == fuzz::PeerEnd::Fails ? ReplyCut::Short : ReplyCut::None;
}

void checkFetch(const fuzz::PeerScript& script, const FetchLimits& limits) {
    const Reception expected = expectedReception(script, limits);
    fuzz::playPeer(script);
    const PageReply reply = FetchPageReply(Address, limits, ProxySettings{});
    const fuzz::SocketRecord& record = fuzz::socketRecord();

    if (reply.Received != !expected.Kept.empty())
        broken(script, reply.Received ? "received, but nothing was to be kept"
                                      : "nothing received, but something was to be kept");
    if (record.Unread != script.all().size() - expected.Taken)
        broken(script, "the fetch took another number of bytes than it was to take");
    if (reply.Cut != expectedCut(script, expected))
        broken(script, "the reply is judged whole, cut short or too large otherwise than it is");
    const std::string& kept = expected.Kept;
    const std::size_t blank = kept.find(' ');
    if (reply.Status != (blank == std::string::npos ? std::string() : kept.substr(blank + 1, 3)))
        broken(script, "the status is not the three characters after the first blank");
    const std::optional<std::size_t> start = bodyStart(kept);
    if (reply.Body != (start ? kept.substr(*start) : kept))
        broken(script, "the body is not what follows the first empty line");

    if (record.Sent != BuildPageRequest(SplitPageAddress(Address)))
        broken(script, "the request did not go out once and whole");
    if (record.Connects != 1 || record.ConnectedTo != std::string(fuzz::ResolvedAddress) + ":80")
        broken(script, "the fetch did not connect once to port 80 of the page's host");
    if (record.Closes != 1)
        broken(script, "the socket was not closed");
    if (record.WaitedForEver || record.ReceivedForEver ||
        std::any_of(record.WaitLimitsMs.begin(), record.WaitLimitsMs.end(),
                    [&](long limit) { return limit > limits.WaitMs; }))
        broken(script, "a wait longer than the fetch's limit");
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
    if (const unsigned cap = flags >> 3; cap != 0)
        limits.MaxReplyBytes = 8 * cap;
    // One exchange: a redirect would talk to the scripted server again.
    limits.MaxRedirects = 0;
    checkFetch(script, limits);
    return 0;
}
