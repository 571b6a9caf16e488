// libFuzzer entry for the address extractor. Each input is a set of marker
// rules, a processing kind and a page text; the page is read as a grab reads
// it, with the site's rules or, for a page marked Unique, the page's own.
//
// The input's layout (anything missing reads as empty):
//   byte 0     flags: bits 0-1 the processing kind (0 none, 1 std, 2 txt,
//              3 unknown, which reads as std); bit 2 Unique; bit 3
//              PortInHost; bits 4-5 how bytes 1-4 give SkipChars:
//              0 as a little-endian int32, 1 byte 1 as a signed byte,
//              2 INT32_MIN + byte 1, 3 INT32_MAX - byte 1
//   bytes 1-4  SkipChars
//   then       HostListBegin, HostListEnd, HostBegin, HostEnd, HostSkip,
//              PortBegin, PortEnd: each a length byte (taken modulo 17, so
//              a marker has at most 16 bytes and short ones are common)
//              and that many bytes
//   the rest   the page text
// Rules taken from site lists have markers of a few bytes, and short markers
// are what lets the fuzzer reach matches at all.
//
// Besides what the sanitizers report (a hang is caught by -timeout), an input
// fails when it breaks one of the extractor's promises:
//  - an empty text or processing "none" gives false and no entries;
//  - with "std" (or an unknown kind), every entry is the host alone (with
//    PortInHost) or host ":" port, each part a contiguous piece of the text
//    left between HostListBegin (and the byte after it) and HostListEnd; the
//    scan moves forward with every entry, so there are fewer entries than
//    bytes in that text; true exactly when an entry was offered;
//  - with "txt", every entry is a non-empty piece of one line of the text
//    before its first NUL, without CR, LF or NUL, and with no byte <= 32 at
//    either end; no more entries than lines; true when there is a line;
//  - no two entries are equal but for letter case;
//  - reading the same page into the same list again returns the same and
//    adds nothing.

#include "FuzzCheck.h"

#include "grab/AddressExtractor.h"
#include "grab/ProxySite.h"
#include "grab/ResultList.h"
#include "platform/AnsiCase.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace {

using namespace kestrel;

constexpr std::size_t MarkerCount = 7;
constexpr unsigned MarkerLengths = 17; // 0 to 16

struct Decoded {
    std::int32_t Processing = ProcessingNone;
    bool Unique = false;
    tMarkerRules Rules;
    std::string_view Text;
};

class Reader {
public:
    explicit Reader(std::string_view input) : m_rest(input) {}

    unsigned char byte() {
        if (m_rest.empty())
            return 0;
        const auto c = static_cast<unsigned char>(m_rest.front());
        m_rest.remove_prefix(1);
        return c;
    }

    std::string bytes(std::size_t count) {
        std::string_view part = m_rest.substr(0, count);
        m_rest.remove_prefix(part.size());
        return std::string(part);
    }

    std::string_view rest() const { return m_rest; }

private:
    std::string_view m_rest;
};

std::int32_t skipChars(unsigned mode, const unsigned char (&raw)[4]) {
    switch (mode) {
    case 1:
        return static_cast<std::int8_t>(raw[0]);
    case 2:
        return std::numeric_limits<std::int32_t>::min() + raw[0];
    case 3:
        return std::numeric_limits<std::int32_t>::max() - raw[0];
    default: {
        const std::uint32_t bits = raw[0] | (std::uint32_t{raw[1]} << 8) |
                                   (std::uint32_t{raw[2]} << 16) | (std::uint32_t{raw[3]} << 24);
        return static_cast<std::int32_t>(bits); // two's complement since C++20
    }
    }
}

Decoded decode(std::string_view input) {
    Reader reader(input);
    Decoded decoded;
    const unsigned flags = reader.byte();
    decoded.Processing = static_cast<std::int32_t>(flags & 3u);
    decoded.Unique = (flags & 4u) != 0;
    decoded.Rules.PortInHost = (flags & 8u) != 0;
    unsigned char raw[4];
    for (unsigned char& c : raw)
        c = reader.byte();
    decoded.Rules.SkipChars = skipChars((flags >> 4) & 3u, raw);
    std::string* const markers[MarkerCount] = {
        &decoded.Rules.HostListBegin, &decoded.Rules.HostListEnd, &decoded.Rules.HostBegin,
        &decoded.Rules.HostEnd,       &decoded.Rules.HostSkip,    &decoded.Rules.PortBegin,
        &decoded.Rules.PortEnd};
    for (std::string* marker : markers)
        *marker = reader.bytes(reader.byte() % MarkerLengths);
    decoded.Text = reader.rest();
    return decoded;
}

// ---- reporting ----------------------------------------------------------

[[noreturn]] void promiseBroken(const Decoded& input, const char* what,
                                std::string_view entry = {}) {
    const tMarkerRules& r = input.Rules;
    std::fprintf(stderr, "processing %d, Unique %d, PortInHost %d, SkipChars %d\n",
                 input.Processing, input.Unique ? 1 : 0, r.PortInHost ? 1 : 0, r.SkipChars);
    fuzz::printEscaped("HostListBegin", r.HostListBegin);
    fuzz::printEscaped("HostListEnd", r.HostListEnd);
    fuzz::printEscaped("HostBegin", r.HostBegin);
    fuzz::printEscaped("HostEnd", r.HostEnd);
    fuzz::printEscaped("HostSkip", r.HostSkip);
    fuzz::printEscaped("PortBegin", r.PortBegin);
    fuzz::printEscaped("PortEnd", r.PortEnd);
    fuzz::printEscaped("text", input.Text);
    if (!entry.empty())
        fuzz::printEscaped("entry", entry);
    fuzz::promiseBroken("extract_fuzz", what);
}

// ---- what the text allows -----------------------------------------------

// The text the marker scan reads, worked out independently of the
// extractor's own search: after the first HostListBegin and the one byte
// that follows it, up to the first HostListEnd in what remains.
std::string_view listPartOf(std::string_view text, const tMarkerRules& rules) {
    if (!rules.HostListBegin.empty())
        if (std::size_t p = text.find(rules.HostListBegin); p != std::string_view::npos)
            text.remove_prefix(std::min(text.size(), p + rules.HostListBegin.size() + 1));
    if (!rules.HostListEnd.empty())
        if (std::size_t q = text.find(rules.HostListEnd); q != std::string_view::npos)
            text = text.substr(0, q);
    return text;
}

bool isPiece(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// host ":" port with both parts pieces of the text; a host or a port may
// hold a colon of its own, so every colon is tried as the separator.
bool isHostAndPort(std::string_view text, std::string_view entry) {
    for (std::size_t colon = entry.find(':'); colon != std::string_view::npos;
         colon = entry.find(':', colon + 1))
        if (isPiece(text, entry.substr(colon + 1)) && isPiece(text, entry.substr(0, colon)))
            return true;
    return false;
}

bool isBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

void checkStd(const Decoded& input, bool offered, const ResultList& results) {
    const std::string_view part = listPartOf(input.Text, input.Rules);
    if (offered != (results.count() != 0))
        promiseBroken(input, offered ? "true, but no entry into an empty list"
                                     : "false, but entries were added");
    if (results.count() != 0 && results.count() >= part.size())
        promiseBroken(input, "more entries than the list part has bytes after the first");
    for (const std::string& entry : results.entries()) {
        if (input.Rules.PortInHost ? !isPiece(part, entry) : !isHostAndPort(part, entry))
            promiseBroken(input,
                          input.Rules.PortInHost
                              ? "an entry that is not a piece of the list part"
                              : "an entry that is not host:port made of pieces of the list part",
                          entry);
    }
}

void checkTxt(const Decoded& input, bool offered, const ResultList& results) {
    const std::string_view text = input.Text.substr(0, input.Text.find('\0'));
    if (offered != !text.empty())
        promiseBroken(input,
                      offered ? "true for a text without a line" : "false for a text with a line");
    const std::size_t lines =
        text.empty()
            ? 0
            : 1 + static_cast<std::size_t>(std::count_if(
                      text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }));
    if (results.count() > lines)
        promiseBroken(input, "more entries than lines");
    for (const std::string& entry : results.entries()) {
        if (entry.empty())
            promiseBroken(input, "an empty entry from a plain list");
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            promiseBroken(input, "an entry holding CR, LF or NUL", entry);
        if (isBlank(entry.front()) || isBlank(entry.back()))
            promiseBroken(input, "an entry not trimmed", entry);
        if (!isPiece(text, entry))
            promiseBroken(input, "an entry that is not a piece of the text", entry);
    }
}

void checkDistinct(const Decoded& input, const ResultList& results) {
    std::set<std::string> folded;
    for (const std::string& entry : results.entries()) {
        std::string key(entry);
        for (char& c : key)
            c = static_cast<char>(platform::ansiToLower(static_cast<unsigned char>(c)));
        if (!folded.insert(std::move(key)).second)
            promiseBroken(input, "an entry listed twice but for letter case", entry);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Decoded input = decode(std::string_view(reinterpret_cast<const char*>(data), size));

    // The text in a block of its own, so that reading a byte before or after
    // it is out of bounds rather than a look at the rules' bytes.
    std::unique_ptr<char[]> own(new char[input.Text.size()]);
    std::copy(input.Text.begin(), input.Text.end(), own.get());
    input.Text = std::string_view(own.get(), input.Text.size());

    // The rules go where the extractor is to take them from: the page for a
    // Unique page, else the site. The other set stays empty.
    tProxySite site;
    site.Processing = input.Processing;
    tProxyPage page("page", "/");
    page.Unique = input.Unique;
    tMarkerRules& ruled = input.Unique ? static_cast<tMarkerRules&>(page) : site;
    ruled = input.Rules;

    ResultList results;
    const bool offered = ExtractAddresses(input.Text, site, page, results);

    if (input.Text.empty() || input.Processing == ProcessingNone) {
        if (offered || results.count() != 0)
            promiseBroken(input, "an empty text or processing none gave something");
        return 0;
    }
    if (input.Processing == ProcessingTxt)
        checkTxt(input, offered, results);
    else
        checkStd(input, offered, results);
    checkDistinct(input, results);

    const std::size_t before = results.count();
    if (ExtractAddresses(input.Text, site, page, results) != offered)
        promiseBroken(input, "the same page read again returned otherwise");
    if (results.count() != before)
        promiseBroken(input, "the same page read again added entries");
    return 0;
}
