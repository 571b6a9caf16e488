#pragma once

// The window's own texts. They are kept word for word as users and stored
// files know them, spelling included: change none of them.

namespace kestrel {

// The Info cell of a site that has pages, before their number.
inline constexpr const char* SitePagesInfo = "pages: ";

// The box that says, once per window, that the settings cannot be saved; %1 is
// the store's folder.
inline constexpr const char* StoreNotWritableCaption = "Warning";
// The settings store was damaged or cannot be read; the store's own account
// comes first.
inline constexpr const char* StoreProblemCaption = "Warning";
inline constexpr const char* StoreProblemAdvice =
    " Check the proxy on the Settings tab: leaving the tab saves the settings anew.";

// The outcome of "Update site list".
inline constexpr const char* SiteListUpdateCaption = "Update site list";
inline constexpr const char* StoreNotWritableText =
    "The settings cannot be saved in %1. The proxy settings chosen on the Settings tab apply "
    "in this window until it is closed.";

// The status cell of the page whose reply a grab waits for.
inline constexpr const char* FetchingStatus = "fetching...";
// The status cell's tooltip for a page fetched since the program started.
inline constexpr const char* ReportFetchedFrom = "Fetched from: ";
inline constexpr const char* ReportEntries = "Entries: ";
inline constexpr const char* ReportNewEntries = ", new: ";
inline constexpr const char* ReportFetchTime = "Fetch time: ";

} // namespace kestrel
