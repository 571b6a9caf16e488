// libFuzzer entry for following a redirect: the reply's Location field and
// where it leads from the page. Each input is a page address, a line feed,
// then a reply as a server sends it.
//
// Besides what the sanitizers report, an input fails when it breaks one of
// the promises the fetcher relies on:
//  - a header field found holds no line feed and no blank at either end (a
//    lone CR inside is the field's own: the host and path rules keep it out
//    of the request);
//  - a target has the page's own host (a site list's, as it stands) or a
//    host from the Location that is not empty and holds no byte a request
//    line cannot carry, nor "/", "?", "#" or "@"; and a path that begins
//    with "/" and holds only bytes a request line can carry, with no "." or
//    ".." segment before its query;
//  - a target with such a host, written out, followed from any page, and
//    split as a page address, gives the very same target.

#include "FuzzCheck.h"

#include "grab/RedirectTarget.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

using namespace kestrel;

constexpr const char* Target = "redirect_fuzz";

[[noreturn]] void broken(std::string_view input, const char* what) {
    fuzz::inputBreaksPromise(Target, "input", input, what);
}

bool carriable(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F)
            return false;
    }
    return true;
}

bool hasDotSegment(std::string_view path) {
    path = path.substr(0, path.find('?'));
    for (std::string_view dots : {"/./", "/../"})
        if (path.find(dots) != std::string_view::npos)
            return true;
    return path.ends_with("/.") || path.ends_with("/..");
}

bool same(const PageAddress& left, const PageAddress& right) {
    return left.Secure == right.Secure && left.Host == right.Host && left.Path == right.Path;
}

void checkField(std::string_view field, std::string_view input) {
    if (field.find('\n') != std::string_view::npos)
        broken(input, "a header field holds a line feed");
    if (!field.empty() &&
        (std::string_view(" \t\r").find(field.front()) != std::string_view::npos ||
         std::string_view(" \t\r").find(field.back()) != std::string_view::npos))
        broken(input, "a header field keeps a blank at an end");
}

bool usableHost(std::string_view host) {
    return !host.empty() && carriable(host) && host.find_first_of("/?#@") == std::string::npos;
}

void checkTarget(const PageAddress& target, const PageAddress& page, std::string_view input) {
    if (!target.Path.starts_with('/') || !carriable(target.Path))
        broken(input, "a target whose path does not begin with / or holds what no request may");
    if (hasDotSegment(target.Path))
        broken(input, "a target whose path keeps a dot segment");
    if (!usableHost(target.Host)) {
        if (target.Host != page.Host)
            broken(input, "a host from the Location that is empty or holds what no host may");
        return;
    }
    const std::string text = PageAddressText(target);
    const std::optional<PageAddress> again =
        RedirectTarget(SplitPageAddress("https://elsewhere.example/a/b?c"), text);
    if (!again || !same(*again, target))
        broken(input, "the target written out does not lead to itself");
    if (!same(SplitPageAddress(text), target))
        broken(input, "the target written out does not split back into itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t newline = input.find('\n');
    if (newline == std::string_view::npos)
        return 0;
    const PageAddress page = SplitPageAddress(input.substr(0, newline));
    const std::string_view reply = input.substr(newline + 1);
    const std::optional<std::string_view> location = HeaderField(reply, "Location");
    if (!location)
        return 0;
    checkField(*location, input);
    if (const std::optional<PageAddress> target = RedirectTarget(page, *location))
        checkTarget(*target, page, input);
    return 0;
}
