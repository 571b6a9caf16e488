#pragma once

#include "support/Files.h"

#include <gtest/gtest.h>

#include <cstddef>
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

// What the shipped site list's rules for a source find in its saved page,
// every page of the source read: how many entries, each once, the first and
// the last.
struct SavedPageYield {
    const char* Page;
    const char* Site;
    std::size_t Count;
    const char* First;
    const char* Last;
};

inline const SavedPageYield SavedPageYields[] = {
    {"01-free-proxy-list-net.html", "Free Proxy List", 300, "203.144.144.162:8080",
     "213.81.212.137:8080"},
    {"02-hidemy-name.html", "HideMy.name", 64, "201.248.252.243:8080", "193.192.37.61:51408"},
    {"03-maxiproxies.html", "MaxiProxies (daily sample)", 14, "138.68.141.243:3128",
     "173.192.21.89:25"},
    {"04-kuaidaili.html", "Kuaidaili (high anonymity)", 15, "123.149.137.96:9999",
     "120.83.105.221:9999"},
    {"05-proxy-listen-de.html", "Proxy-Listen.de", 12, "54.84.107.88:8118", "202.77.107.213:8080"},
    {"06-xroxy.html", "XROXY", 10, "123.59.100.243:1080", "58.253.70.149:1080"},
    {"07-premproxy.html", "PremProxy", 6, "37.237.242.47:80", "180.250.5.37:8080"},
    {"08-proxydocker.html", "ProxyDocker", 20, "185.82.216.91:3128", "185.82.216.152:3128"},
    {"09-proxyserverlist24-blogspot.html", "Proxy Server List 24 (daily post)", 31,
     "1.163.96.101:80", "110.200.184.42:8118"},
    {"10-webanetlabs.txt", "Webanet Labs", 601, "62.113.208.183:3128", "69.162.90.101:80"},
    {"11-spys-me.txt", "Spys.me", 400, "170.239.207.241:999", "52.88.105.39:80"},
    {"12-opsxcq-list.txt", "opsxcq proxy-list (GitHub)", 343, "103.253.147.9:8080",
     "82.165.151.230:80"},
};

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
