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
// A reply that is not whole; the entries wholly before its end are taken.
// Followed by where it ends, in brackets.
inline constexpr const char* StatusCutShort = "cut short";
inline constexpr const char* StatusTooLarge = "too large";
inline constexpr const char* OutOfMemory = "out of memory";

// The settings store was damaged or cannot be read: the proxy it held may be
// lost. The first is followed by the damaged copy's path and the end.
inline constexpr const char* StoreDamagedText = "The settings file was damaged. It is kept as ";
inline constexpr const char* StoreDamagedTextEnd =
    ", and what could be read of it is used: the proxy it named may be lost.";
inline constexpr const char* StoreUnreadableText = "The settings file cannot be read: ";

// The site list was made for a newer program.
inline constexpr const char* NewerSiteListCaption = "Error";
inline constexpr const char* NewerSiteListMessage =
    "New site list is now available in new version. Please update the program.";

} // namespace kestrel
