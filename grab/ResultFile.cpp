/*
 * Joins result entries into CR LF-terminated text and saves it through platform::saveWhole.
 */
#include "ResultFile.h"

#include "platform/ReplaceWhole.h"

namespace kestrel {

std::string ResultListText(const ResultList& results) {
    // Each entry costs its bytes plus two for CR LF, so one reserve holds the whole text.
    std::size_t size = 0;
    for (const std::string& entry : results.entries())
        size += entry.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& entry : results.entries())
        text.append(entry).append("\r\n");
    return text;
}

void SaveResultListText(const ResultList& results, const std::string& fileName) {
    platform::saveWhole(fileName, ResultListText(results));
}

} // namespace kestrel
