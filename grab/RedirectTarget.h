#pragma once

#include "PageAddress.h"

#include <optional>
#include <string_view>

namespace kestrel {

// Whether a reply with this status sends the client to its Location.
bool IsRedirectStatus(std::string_view status);

// The value of the reply header's first field of that name (in any letter
// case), blanks around it trimmed; none when the header has no such field.
// A reply whose header has not ended is all header.
std::optional<std::string_view> HeaderField(std::string_view reply, std::string_view name);

// Where a Location value leads from the page at `from`: an absolute "http://"
// or "https://" address, one without a scheme ("//host/path"), an absolute
// path, a query or a path relative to the page's. Dot segments are resolved,
// a fragment dropped, and bytes a request line cannot carry are
// percent-encoded. None for any other scheme and for an empty value.
std::optional<PageAddress> RedirectTarget(const PageAddress& from, std::string_view location);

} // namespace kestrel
