#pragma once

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrel::test {

// The saved pages of real sources, which live beside the repository and not
// in it: a clone alone does not have them.
inline const std::filesystem::path SavedPagesFolder = KESTREL_TESTDATA_PAGES;

inline bool savedPagesPresent() {
    return std::filesystem::is_directory(SavedPagesFolder);
}

// Where the pages must be there (KESTREL_REQUIRE_SAVED_PAGES=1, as in CI), a
// missing folder fails the tests that read them instead of skipping them.
inline bool savedPagesRequired() {
    const char* required = std::getenv("KESTREL_REQUIRE_SAVED_PAGES");
    return required != nullptr && std::string_view(required) == "1";
}

// One of the saved pages; only a test that has passed
// KESTREL_SAVED_PAGES_OR_SKIP() reads them.
inline std::string savedPage(const std::string& name) {
    return fileBytes(SavedPagesFolder / name);
}

} // namespace kestrel::test

// Skips the test, in one line naming the folder, when the saved pages are not
// there; fails it instead where they are required.
#define KESTREL_SAVED_PAGES_OR_SKIP()                                                              \
    do {                                                                                           \
        if (!kestrel::test::savedPagesPresent()) {                                                 \
            if (kestrel::test::savedPagesRequired())                                               \
                GTEST_FAIL() << "no saved pages at " << kestrel::test::SavedPagesFolder.string();  \
            GTEST_SKIP() << "no saved pages at " << kestrel::test::SavedPagesFolder.string();      \
        }                                                                                          \
    } while (false)
