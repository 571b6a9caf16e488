#pragma once

// The grab engine's own texts. They are kept word for word as users and
// stored files know them, spelling included: change none of them.

namespace kestrel {

// A page's outcome, as the tree shows it.
inline constexpr const char* StatusOk = "ok";
inline constexpr const char* StatusNoData = "no data";
inline constexpr const char* StatusNoConnect = "no connect";
// Followed by the reply's status code.
inline constexpr const char* StatusErrorPrefix = "Error ";

// The site list was made for a newer program.
inline constexpr const char* NewerSiteListCaption = "Error";
inline constexpr const char* NewerSiteListMessage =
    "New site list is now available in new version. Please update the program.";

} // namespace kestrel
