#include "RedirectTarget.h"

#include "ReplyLength.h"
#include "UrlParts.h"

#include "platform/AnsiCase.h"

#include <array>
#include <vector>

namespace kestrel {
namespace {

constexpr std::array<std::string_view, 5> RedirectStatuses = {"301", "302", "303", "307", "308"};

std::string_view trimmed(std::string_view text) {
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSchemeCharacter(char c) {
    return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme a reference begins with, up to its ":"; none for a reference
// that begins with a path, a query or a host.
std::optional<std::string_view> schemeOf(std::string_view reference) {
    std::size_t colon = reference.find(':');
    if (colon == 0 || colon == std::string_view::npos || !isLetter(reference.front()))
        return std::nullopt;
    std::string_view scheme = reference.substr(0, colon);
    for (char c : scheme)
        if (!isSchemeCharacter(c))
            return std::nullopt;
    return scheme;
}

// RFC 3986's removal of "." and ".." segments from an absolute path.
std::string withoutDotSegments(std::string_view path) {
    std::vector<std::string_view> kept;
    bool endsInFolder = false;
    for (std::size_t start = 1;;) {
        std::size_t slash = path.find('/', start);
        bool last = slash == std::string_view::npos;
        std::string_view segment = path.substr(start, last ? path.npos : slash - start);
        if (segment == "." || segment == "..") {
            if (segment == ".." && !kept.empty())
                kept.pop_back();
            endsInFolder = last;
        } else {
            kept.push_back(segment);
        }
        if (last)
            break;
        start = slash + 1;
    }
    std::string resolved;
    for (std::string_view segment : kept)
        resolved.append("/").append(segment);
    if (endsInFolder || resolved.empty())
        resolved.push_back('/');
    return resolved;
}

bool carriedInALine(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F;
}

// The path and query of a target, dot segments resolved in the path and
// every byte a request line cannot carry percent-encoded, and "#" too (it can
// only come from the page's own path): a target written out must lead to
// itself.
std::string requestTarget(std::string_view pathAndQuery) {
    std::size_t question = pathAndQuery.find('?');
    std::string target = withoutDotSegments(pathAndQuery.substr(0, question));
    if (question != std::string_view::npos)
        target.append(pathAndQuery.substr(question));
    std::string encoded;
    constexpr char Hex[] = "0123456789ABCDEF";
    for (char c : target) {
        auto byte = static_cast<unsigned char>(c);
        if (carriedInALine(byte) && c != '#') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(Hex[byte >> 4]);
            encoded.push_back(Hex[byte & 0x0F]);
        }
    }
    return encoded;
}

// A host goes into the request's Host line as it stands: one that is empty
// or holds a byte that line cannot carry is not followed.
bool usableHost(std::string_view host) {
    if (host.empty())
        return false;
    for (char c : host)
        if (!carriedInALine(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// A reference that names its host: "//", the host (user information before
// an "@" dropped, as nothing is sent for it), then the path and query.
std::optional<PageAddress> withHost(bool secure, std::string_view reference) {
    reference.remove_prefix(2);
    std::size_t end = reference.find_first_of("/?");
    std::string_view authority = reference.substr(0, end);
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    if (!usableHost(authority))
        return std::nullopt;
    std::string_view rest = end == std::string_view::npos ? "" : reference.substr(end);
    std::string path = rest.starts_with('/') ? std::string(rest) : "/" + std::string(rest);
    return PageAddress{secure, std::string(authority), requestTarget(path)};
}

// The folder of a path, its last "/" included; the query is no part of it.
std::string_view folderOf(std::string_view path) {
    std::string_view withoutQuery = path.substr(0, path.find('?'));
    return withoutQuery.substr(0, withoutQuery.rfind('/') + 1);
}

} // namespace

bool IsRedirectStatus(std::string_view status) {
    for (std::string_view redirect : RedirectStatuses)
        if (status == redirect)
            return true;
    return false;
}

std::optional<std::string_view> HeaderField(std::string_view reply, std::string_view name) {
    std::string_view header = reply.substr(0, ReplyBodyStart(reply).value_or(reply.size()));
    std::size_t start = header.find('\n');
    while (start != std::string_view::npos) {
        std::size_t end = header.find('\n', start + 1);
        std::string_view line =
            header.substr(start + 1, end == header.npos ? end : end - start - 1);
        std::size_t colon = line.find(':');
        if (colon != std::string_view::npos &&
            platform::ansiEqualsIgnoringCase(trimmed(line.substr(0, colon)), name))
            return trimmed(line.substr(colon + 1));
        start = end;
    }
    return std::nullopt;
}

std::optional<PageAddress> RedirectTarget(const PageAddress& from, std::string_view location) {
    std::string_view reference = trimmed(location.substr(0, location.find('#')));
    if (reference.empty())
        return std::nullopt;
    if (std::optional<std::string_view> scheme = schemeOf(reference)) {
        bool secure = platform::ansiEqualsIgnoringCase(*scheme, "https");
        if (!secure && !platform::ansiEqualsIgnoringCase(*scheme, "http"))
            return std::nullopt;
        reference.remove_prefix(scheme->size() + 1);
        if (!reference.starts_with("//"))
            return std::nullopt;
        return withHost(secure, reference);
    }
    if (reference.starts_with("//"))
        return withHost(from.Secure, reference);
    std::string path;
    if (reference.starts_with('/'))
        path = reference;
    else if (reference.starts_with('?'))
        path = std::string(from.Path.substr(0, from.Path.find('?'))).append(reference);
    else
        path = std::string(folderOf(from.Path)).append(reference);
    return PageAddress{from.Secure, from.Host, requestTarget(path)};
}

} // namespace kestrel
