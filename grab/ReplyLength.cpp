#include "ReplyLength.h"

#include "platform/AnsiCase.h"
#include "platform/Blanks.h"

#include <charconv>
#include <cstdint>

namespace kestrel {
namespace {

struct HeaderEnd {
    std::size_t Header; // bytes of the header, its empty line excluded
    std::size_t Body;   // where the body starts
};

// The header ends at the first empty line, with CR LF line ends or bare LF;
// none starts before `from`.
std::optional<HeaderEnd> findHeaderEnd(std::string_view reply, std::size_t from) {
    std::size_t crlf = reply.find("\r\n\r\n", from);
    // A bare LF end counts only before the CR LF one.
    std::string_view lfRange = crlf == std::string_view::npos ? reply : reply.substr(0, crlf + 4);
    std::size_t lf = lfRange.find("\n\n", from);
    if (crlf == std::string_view::npos && lf == std::string_view::npos)
        return std::nullopt;
    if (lf != std::string_view::npos && (crlf == std::string_view::npos || lf < crlf + 2))
        return HeaderEnd{lf + 1, lf + 2};
    return HeaderEnd{crlf + 2, crlf + 4};
}

// The value of the first Content-Length line; none when it is missing, not a
// plain decimal number, or given twice with different values.
std::optional<std::size_t> contentLength(std::string_view header) {
    constexpr std::string_view Name = "content-length:";
    std::optional<std::size_t> length;
    while (!header.empty()) {
        std::size_t end = header.find('\n');
        std::string_view line = header.substr(0, end);
        header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
        if (line.size() < Name.size() ||
            !platform::ansiEqualsIgnoringCase(line.substr(0, Name.size()), Name))
            continue;
        std::string_view value = platform::trimBlanks(line.substr(Name.size()));
        std::size_t number = 0;
        auto [next, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (error != std::errc() || next != value.data() + value.size() || value.empty())
            return std::nullopt;
        if (length && *length != number)
            return std::nullopt;
        length = number;
    }
    return length;
}

} // namespace

DeclaredLength DeclaredReplyLength(std::string_view reply, std::size_t searchFrom) {
    std::optional<HeaderEnd> end = findHeaderEnd(reply, searchFrom);
    if (!end)
        return {};
    std::optional<std::size_t> length = contentLength(reply.substr(0, end->Header));
    // A length no reply can reach is as good as none.
    if (!length || *length > SIZE_MAX - end->Body)
        return {true, std::nullopt};
    return {true, end->Body + *length};
}

std::optional<std::size_t> ReplyBodyStart(std::string_view reply) {
    std::optional<HeaderEnd> end = findHeaderEnd(reply, 0);
    return end ? std::optional<std::size_t>(end->Body) : std::nullopt;
}

bool ReplyComplete(std::string_view reply) {
    DeclaredLength declared = DeclaredReplyLength(reply);
    return declared.Total && reply.size() >= *declared.Total;
}

} // namespace kestrel
