/*
 * Tests how the program's settings are kept in the registry-style store and read back. Saves and
 * loads go through SaveSettings and LoadSettings, and the results are checked with
 * platform::RegistryKey under Hive::CurrentUser. LimitsFor and GrabConnectionsFor turn stored
 * numbers into the values fetches and grabs use, clamping them to a range. Some tests write the
 * current user's store file by hand, or put something other than a regular file in its place, to
 * show how damaged, unreadable and unwritable stores are reported through the returned
 * StoreOutcome and the StoreProblem text.
 */
#include "grab/Settings.h"
#include "grab/GrabMessages.h"
#include "grab/PageFetcher.h"
#include "support/UnwritableStore.h"

#include "net/Base64.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

namespace kestrel {
namespace {

using platform::Hive;
using platform::RegistryKey;

// Opens the program's key, creating it if absent. The optional is dereferenced without a check, so
// the callers rely on the key being available.
RegistryKey programKey() {
    return *RegistryKey::openOrCreate(Hive::CurrentUser, ProgramKey);
}

// Loading with no stored values returns Stored because the defaults are written. Each proxy value
// then reads back as an empty string or zero. The checker folder stays empty because it comes from
// a different key.
TEST(Settings, TheFirstStartWritesTheDefaults) {
    ProgramSettings settings;
    EXPECT_EQ(LoadSettings(settings), StoreOutcome::Stored);
    std::optional<RegistryKey> key = RegistryKey::openRead(Hive::CurrentUser, ProgramKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("ProgramPath"), "");
    EXPECT_EQ(key->readInteger("ProxyType"), 0);
    EXPECT_EQ(key->readString("ProxyServer"), "");
    EXPECT_EQ(key->readInteger("ProxyPort"), 0);
    EXPECT_EQ(key->readString("ProxyUserName"), "");
    EXPECT_EQ(key->readString("ProxyPassword"), "");
    EXPECT_EQ(settings.CheckerFolder, "");
}

TEST(Settings, SavedSettingsReadBackWithTheLoginInBase64) {
    ProgramSettings saved;
    saved.ProgramFolder = "/home/user/.local/opt/Kestrel/";
    // The user name and password hold bytes above 0x7F as well as '@' and ':', so the round trip
    // shows they pass through unchanged.
    saved.Proxy = {ProxySocks5, "proxy.example", 1080, "\xC8\xE2\xE0\xED", "p@ss:w\xF0rd"};
    EXPECT_EQ(SaveSettings(saved), StoreOutcome::Stored);
    // Only the user name's stored form is compared with its encoding. The password is checked only
    // by reading it back.
    EXPECT_EQ(programKey().readString("ProxyUserName"), Base64Encode("\xC8\xE2\xE0\xED"));

    ProgramSettings loaded;
    EXPECT_EQ(LoadSettings(loaded), StoreOutcome::Stored);
    EXPECT_EQ(loaded.ProgramFolder, saved.ProgramFolder);
    EXPECT_EQ(loaded.Proxy.Kind, ProxySocks5);
    EXPECT_EQ(loaded.Proxy.Server, "proxy.example");
    EXPECT_EQ(loaded.Proxy.Port, 1080);
    EXPECT_EQ(loaded.Proxy.UserName, "\xC8\xE2\xE0\xED");
    EXPECT_EQ(loaded.Proxy.Password, "p@ss:w\xF0rd");
}

// The reply cap and the page time are stored with the rest; the fetches keep
// whatever the store holds within the ranges they allow.
TEST(Settings, ThePageLimitsAreStoredAndFetchesKeepThemInRange) {
    ProgramSettings saved;
    saved.Limits = {8, 30};
    ASSERT_EQ(SaveSettings(saved), StoreOutcome::Stored);
    EXPECT_EQ(programKey().readInteger("MaxReplyMiB"), 8);
    ProgramSettings loaded;
    LoadSettings(loaded);
    EXPECT_EQ(loaded.Limits.MaxReplyMiB, 8);
    EXPECT_EQ(loaded.Limits.PageTimeSeconds, 30);

    struct Case {
        PageLimits Stored;
        std::size_t MaxReplyBytes;
        int PageTimeMs;
    };
    // Stored MiB become bytes by a shift of 20, and seconds become milliseconds, both clamped.
    // Default PageLimits give 64 MiB and 60000 ms. Zero or negative values rise to 1 MiB and 1000
    // ms. A value of 1<<30 falls to 4096 MiB and 3600000 ms.
    const Case cases[] = {
        {{}, std::size_t{64} << 20, 60000},
        {{8, 30}, std::size_t{8} << 20, 30000},
        {{0, 0}, std::size_t{1} << 20, 1000},
        {{-5, -5}, std::size_t{1} << 20, 1000},
        {{1 << 30, 1 << 30}, std::size_t{4096} << 20, 3600000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Stored.MaxReplyMiB);
        FetchLimits limits = LimitsFor(c.Stored);
        EXPECT_EQ(limits.MaxReplyBytes, c.MaxReplyBytes);
        EXPECT_EQ(limits.PageTimeMs, c.PageTimeMs);
    }
}

// The number of pages fetched at a time is stored with the rest; a grab keeps
// whatever the store holds between one and the most it allows.
TEST(Settings, GrabConnectionsAreStoredAndKeptInRange) {
    ProgramSettings defaults;
    EXPECT_EQ(defaults.GrabConnections, 8);
    ProgramSettings saved;
    saved.GrabConnections = 3;
    ASSERT_EQ(SaveSettings(saved), StoreOutcome::Stored);
    EXPECT_EQ(programKey().readInteger("GrabConnections"), 3);
    ProgramSettings loaded;
    LoadSettings(loaded);
    EXPECT_EQ(loaded.GrabConnections, 3);

    // Each pair is a stored value and the count a grab uses. 0 and -3 rise to 1, 65 and 1<<30 fall
    // to 64, and 1, 8 and 64 are used as they are.
    const std::pair<std::int32_t, int> cases[] = {{1, 1},  {8, 8},   {64, 64},     {0, 1},
                                                  {-3, 1}, {65, 64}, {1 << 30, 64}};
    for (const auto& [stored, used] : cases)
        EXPECT_EQ(GrabConnectionsFor(stored), used) << stored;
}

TEST(Settings, AValueOfTheWrongTypeIsSkippedAndTheOthersRead) {
    RegistryKey key = programKey();
    // The kind and port are written as strings and the user name as an integer, each the wrong
    // type for what loading expects.
    key.writeString("ProxyType", "3");
    key.writeString("ProxyServer", "10.0.0.1");
    key.writeString("ProxyPort", "8080");
    key.writeInteger("ProxyUserName", 5);
    key.writeString("ProxyPassword", "not base64!");
    ProgramSettings settings;
    // The port is preset so the test can show that a skipped value leaves the field as it was
    // instead of zeroing it.
    settings.Proxy.Port = 99;
    LoadSettings(settings);
    EXPECT_EQ(settings.Proxy.Kind, ProxyNone);
    EXPECT_EQ(settings.Proxy.Server, "10.0.0.1");
    EXPECT_EQ(settings.Proxy.Port, 99);
    EXPECT_EQ(settings.Proxy.UserName, "");
    // The password has the right type, so it is read and decoded. The expectation uses the same
    // Base64Decode call rather than a fixed result.
    EXPECT_EQ(settings.Proxy.Password, Base64Decode("not base64!"));
}

TEST(Settings, AnUnknownKindIsKeptAsStored) {
    // The number 7 matches no named proxy kind, and loading keeps it rather than falling back to
    // another kind.
    programKey().writeInteger("ProxyType", 7);
    ProgramSettings settings;
    LoadSettings(settings);
    EXPECT_EQ(settings.Proxy.Kind, 7);
}

TEST(Settings, TheCheckersFolderComesFromItsOwnKey) {
    ProgramSettings settings;
    // The old value is preset so the test can show that a missing ProgramPath under CheckerKey
    // clears the folder.
    settings.CheckerFolder = "stale";
    LoadSettings(settings);
    EXPECT_EQ(settings.CheckerFolder, "");

    RegistryKey checker = *RegistryKey::openOrCreate(Hive::CurrentUser, CheckerKey);
    checker.writeString("ProgramPath", "");
    LoadSettings(settings);
    EXPECT_EQ(settings.CheckerFolder, "");

    checker.writeString("ProgramPath", "/opt/peregrine/");
    LoadSettings(settings);
    EXPECT_EQ(settings.CheckerFolder, "/opt/peregrine/");

    // A ProgramPath of the wrong type empties the folder, unlike the proxy fields, which keep
    // their previous value.
    checker.writeInteger("ProgramPath", 1);
    LoadSettings(settings);
    EXPECT_EQ(settings.CheckerFolder, "");
}

TEST(Settings, ADamagedStoreNeverStopsTheProgram) {
    std::filesystem::path folder = std::getenv("KESTREL_REGISTRY_DIR");
    // The file has a valid header, a readable ProxyServer, a dword with non-hex digits, raw
    // control bytes, and then ProxyType. The dword 4 placed after the damage still loads as
    // ProxyHttp.
    std::ofstream(folder / "HKEY_CURRENT_USER.reg", std::ios::binary)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\"
           "Kestrel]\n\"ProxyServer\"=\"kept.example\"\n\"ProxyPort\"=dword:zz\n\x01\x02\xFF\n"
           "\"ProxyType\"=dword:00000004\n";
    ProgramSettings settings;
    LoadSettings(settings);
    EXPECT_EQ(settings.Proxy.Server, "kept.example");
    EXPECT_EQ(settings.Proxy.Kind, ProxyHttp);
    // Saving over the damaged file succeeds, and the server name survives the rewrite.
    EXPECT_EQ(SaveSettings(settings), StoreOutcome::Stored);
    ProgramSettings again;
    LoadSettings(again);
    EXPECT_EQ(again.Proxy.Server, "kept.example");
}

// Whoever shows the settings must learn that they cannot be kept; the values
// in memory are left as they were.
// A damaged store is mended at once, its damaged file kept, and every
// program that reads the settings learns of it until they are saved anew:
// the proxy it held may be lost, and nobody may take that for "none".
TEST(Settings, ADamagedStoreIsToldUntilTheSettingsAreSavedAnew) {
    const std::filesystem::path folder = std::getenv("KESTREL_REGISTRY_DIR");
    const std::string damaged =
        "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\"
        "Kestrel]\n\x01\x02 garbage where the proxy was \xFF\n\"ProxyServer\"=\"kept.example\"\n";
    std::ofstream(folder / "HKEY_CURRENT_USER.reg", std::ios::binary) << damaged;

    // The first load copies the damaged file aside under a name starting with
    // "HKEY_CURRENT_USER.reg.damaged-". Exactly one such copy must exist.
    ProgramSettings first;
    LoadSettings(first);
    std::vector<std::filesystem::path> copies;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("HKEY_CURRENT_USER.reg.damaged-"))
            copies.push_back(entry.path());
    ASSERT_EQ(copies.size(), 1u);
    // The problem text wraps the copy's full path between StoreDamagedText and
    // StoreDamagedTextEnd.
    EXPECT_EQ(first.StoreProblem,
              std::string(StoreDamagedText) + copies[0].string() + StoreDamagedTextEnd);
    EXPECT_EQ(first.Proxy.Server, "kept.example");

    // A second load, as another program would do, reports the same problem. Only after
    // SaveSettings does the next load report none.
    ProgramSettings later;
    LoadSettings(later);
    EXPECT_EQ(later.StoreProblem, first.StoreProblem) << "a later program learns of it too";
    ASSERT_EQ(SaveSettings(later), StoreOutcome::Stored);
    ProgramSettings saved;
    LoadSettings(saved);
    EXPECT_EQ(saved.StoreProblem, "");
}

TEST(Settings, AStoreThatCannotBeReadIsTold) {
    const std::filesystem::path folder = std::getenv("KESTREL_REGISTRY_DIR");
    std::filesystem::create_directories(folder);
    // A FIFO stands where the file should be, so the store exists but is not a regular file.
    ASSERT_EQ(::mkfifo((folder / "HKEY_CURRENT_USER.reg").c_str(), 0600), 0);
    ProgramSettings settings;
    LoadSettings(settings);
    // Comparing rfind at position 0 to zero checks that the text starts with StoreUnreadableText,
    // and the reason follows it.
    EXPECT_EQ(settings.StoreProblem.rfind(StoreUnreadableText, 0), 0u) << settings.StoreProblem;
    EXPECT_NE(settings.StoreProblem.find("not a regular file"), std::string::npos);
}

TEST(Settings, AStoreThatCannotBeWrittenIsReportedToTheCaller) {
    test::makeStoreUnwritable();
    ProgramSettings settings;
    settings.Proxy = {ProxySocks4, "proxy.example", 1080, "", ""};
    EXPECT_EQ(SaveSettings(settings), StoreOutcome::NotWritable);
    // Loading also returns NotWritable because the defaults could not be written. The proxy values
    // set in memory above are left unchanged.
    EXPECT_EQ(LoadSettings(settings), StoreOutcome::NotWritable) << "the defaults were not written";
    EXPECT_EQ(settings.Proxy.Kind, ProxySocks4);
    EXPECT_EQ(settings.Proxy.Server, "proxy.example");
    // No key was created under the program's name either.
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, ProgramKey));
}

} // namespace
} // namespace kestrel
