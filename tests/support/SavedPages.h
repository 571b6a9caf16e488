#pragma once

#include "support/Files.h"

#include <string>

namespace kestrel::test {

// One of the saved proxy-list pages the tests share (testdata/pages).
inline std::string savedPage(const std::string& name) {
    return fileBytes(std::filesystem::path(KESTREL_TESTDATA_PAGES) / name);
}

} // namespace kestrel::test
