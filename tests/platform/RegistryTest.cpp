/*
 * Checks the store behind RegistryKey: each Hive lives as one regedit-style text file in
 * registryFolder(), which follows KESTREL_REGISTRY_DIR, XDG_CONFIG_HOME and HOME at every call.
 * Keys are found with openRead, made with openOrCreate and removed with deleteKey; values are
 * strings, given and returned in windows-1251 and stored as UTF-8, or 32-bit integers stored as
 * dwords. Every write reads the whole file, merges the change and puts a new file in place under
 * the .lock file, and a file found damaged is first kept aside as a .damaged- copy. The tests
 * cover the file's layout, name matching without regard to case, damaged and oversized files, file
 * modes, and writers in several processes and threads.
 */
#include "platform/Registry.h"
#include "platform/Codepage.h"
#include "platform/FileMessages.h"
#include "platform/HiveFile.h"
#include "support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kestrel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// A path below the hive, parts joined by backslashes, with no hive name in front.
const char* const KestrelKey = "SOFTWARE\\Corvane raze\\Kestrel";
// The first line of every file the store writes, followed by an empty line.
const std::string Header = "Windows Registry Editor Version 5.00\n\n";
const std::string KestrelSection = "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\n";
// The sections a store gives the parents of the program's key.
const std::string Parents =
    "[HKEY_CURRENT_USER\\SOFTWARE]\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze]\n\n";

// The hive's file inside the current store folder; being worked out at each call, it follows any
// change to KESTREL_REGISTRY_DIR a test makes.
fs::path hivePath(Hive hive) {
    return registryFolder() /
           (hive == Hive::CurrentUser ? "HKEY_CURRENT_USER.reg" : "HKEY_LOCAL_MACHINE.reg");
}

// Files of the store's folder whose names start with `prefix`, sorted.
std::vector<fs::path> filesStartingWith(const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code ignored;
    // Errors are ignored, so a store folder that does not exist gives no files instead of an
    // exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(registryFolder(), ignored)) {
        if (entry.path().filename().string().starts_with(prefix))
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Only copies of the current-user file are counted, whatever the machine hive's file leaves in the
// folder.
std::vector<fs::path> damagedCopies() {
    return filesStartingWith("HKEY_CURRENT_USER.reg.damaged-");
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// value() throws std::bad_optional_access when the key cannot be opened, which fails the test at
// that point.
RegistryKey createKey(Hive hive, std::string_view path) {
    return RegistryKey::openOrCreate(hive, path).value();
}

RegistryKey readKey(Hive hive, std::string_view path) {
    return RegistryKey::openRead(hive, path).value();
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file type,
// so the result compares directly with 0600 or 0700.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A changed inode shows that the file was replaced by a new one rather than written over in place.
ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

// ---------------------------------------------------------------------------

TEST(RegistryFolder, FollowsTheEnvironmentAtEachCall) {
    // A set, non-empty KESTREL_REGISTRY_DIR is used as the folder itself, with nothing added.
    setenv("KESTREL_REGISTRY_DIR", "/srv/store", 1);
    EXPECT_EQ(registryFolder(), fs::path("/srv/store"));

    // An empty KESTREL_REGISTRY_DIR counts as unset, so the folder falls back to XDG_CONFIG_HOME
    // followed by kestrel/registry.
    setenv("KESTREL_REGISTRY_DIR", "", 1);
    setenv("XDG_CONFIG_HOME", "/cfg", 1);
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(registryFolder(), fs::path("/cfg/kestrel/registry"));

    unsetenv("KESTREL_REGISTRY_DIR");
    setenv("XDG_CONFIG_HOME", "relative/config", 1); // not absolute: ignored
    // With XDG_CONFIG_HOME relative or unset, the folder is HOME/.config/kestrel/registry.
    EXPECT_EQ(registryFolder(), fs::path("/home/someone/.config/kestrel/registry"));

    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registryFolder(), fs::path("/home/someone/.config/kestrel/registry"));
}

TEST(RegistryFolder, AnOpenKeyWritesWhereTheVariablePointsNow) {
    fs::path first = registryFolder();
    // The key is opened under the first folder but keeps no folder of its own: its reads and
    // writes go to whichever folder the variable names when they run.
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("Where", "first");

    fs::path second = first / "second";
    setenv("KESTREL_REGISTRY_DIR", second.c_str(), 1);
    // The second folder holds no file yet, so the key is not there until it is created.
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, KestrelKey));
    createKey(Hive::CurrentUser, KestrelKey).writeString("Where", "second");

    EXPECT_EQ(key.readString("Where"), "second");
    setenv("KESTREL_REGISTRY_DIR", first.c_str(), 1);
    EXPECT_EQ(key.readString("Where"), "first");
}

// ---------------------------------------------------------------------------

TEST(RegistryValues, StringsComeBackAsWrittenAndAreUtf8InTheFile) {
    // Each case pairs a name and the windows-1251 text written with the UTF-8 line the file must
    // hold, where quotes, backslashes, CR, LF and NUL are escaped with backslashes and everything
    // else, brackets, equals signs, semicolons and blanks included, stays as it is.
    struct Case {
        std::string name;
        std::string text; // windows-1251
        std::string line; // as the file has it
    };
    const Case cases[] = {
        {"Empty", "", R"("Empty"="")"},
        {"Plain", "proxy.example.org", R"("Plain"="proxy.example.org")"},
        {"Cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2 \xB8\xA8 \xB9", R"("Cyrillic"="Привет ёЁ №")"},
        {"Quotes", "say \"hi\"", R"("Quotes"="say \"hi\"")"},
        {"Backslashes", "C:\\dir\\", R"("Backslashes"="C:\\dir\\")"},
        {"LooksEscaped", "\\n\\\"", R"("LooksEscaped"="\\n\\\"")"},
        {"Equals", "a=b==", R"("Equals"="a=b==")"},
        {"Brackets", "[x] ]", R"("Brackets"="[x] ]")"},
        {"Semicolon", ";not a comment", R"("Semicolon"=";not a comment")"},
        {"Spaces", "  padded\t ", "\"Spaces\"=\"  padded\t \""},
        {"LineBreaks", "one\r\ntwo\n", R"("LineBreaks"="one\r\ntwo\n")"},
        {"Nul", "a\0b"s, R"("Nul"="a\0b")"},
        {"\xC8\xEC\xFF", "x", R"("Имя"="x")"},
        {"Odd\"name\\=]", "y", R"("Odd\"name\\=]"="y")"},
    };
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    for (const Case& c : cases)
        key.writeString(c.name, c.text);

    // The file is read once after every write; each line is looked for between line breaks so that
    // a match inside a longer line does not count.
    std::string file = test::fileBytes(hivePath(Hive::CurrentUser));
    // A separate key opened for reading shows that the values come back from the file, not from
    // the key that wrote them.
    RegistryKey reader = readKey(Hive::CurrentUser, KestrelKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(reader.readString(c.name), c.text);
        EXPECT_TRUE(contains(file, "\n" + c.line + "\n"));
    }
}

TEST(RegistryValues, IntegersKeepAllThirtyTwoBits) {
    struct Case {
        std::int32_t value;
        const char* line;
    };
    // Negative numbers are stored as their 32-bit two's complement, -1 as ffffffff and INT32_MIN
    // as 80000000; 42 as 2a shows the hex digits are lower case and padded to eight.
    const Case cases[] = {
        {0, "\"Number\"=dword:00000000"},         {1, "\"Number\"=dword:00000001"},
        {42, "\"Number\"=dword:0000002a"},        {-1, "\"Number\"=dword:ffffffff"},
        {INT32_MIN, "\"Number\"=dword:80000000"}, {INT32_MAX, "\"Number\"=dword:7fffffff"},
    };
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        key.writeInteger("Number", c.value);
        // Every case writes the same name, so each fresh reader must see only the latest value,
        // and the file must hold its line.
        EXPECT_EQ(readKey(Hive::CurrentUser, KestrelKey).readInteger("Number"), c.value);
        EXPECT_TRUE(contains(test::fileBytes(hivePath(Hive::CurrentUser)), "\n"s + c.line + "\n"));
    }
}

TEST(RegistryValues, AReadOfTheOtherTypeOrOfAMissingIntegerIsAnError) {
    // A hand-written file with a value of each kind the store may meet: the default value, a
    // string, a dword and three hex forms it only keeps.
    test::writeFile(hivePath(Hive::CurrentUser), Header + KestrelSection +
                                                     "@=\"default\"\n"
                                                     "\"Text\"=\"7\"\n"
                                                     "\"Number\"=dword:00000007\n"
                                                     "\"Binary\"=hex:01,02\n"
                                                     "\"Expandable\"=hex(2):25,00,00,00\n"
                                                     "\"DwordAsBytes\"=hex(4):2a,00,00,00\n"
                                                     "\"Empty\"=\"\"\n");
    struct Case {
        const char* name;
        std::optional<std::string> asString; // nothing: a RegistryError
        std::optional<std::int32_t> asInteger;
    };
    // Only string values read as strings and only dword values as integers; the hex forms, even
    // hex(4) holding a dword's four bytes, read as neither. A missing name reads as an empty
    // string but is an error as an integer.
    const Case cases[] = {
        {"", "default", std::nullopt},
        {"Text", "7", std::nullopt},
        {"Number", std::nullopt, 7},
        {"Binary", std::nullopt, std::nullopt},
        {"Expandable", std::nullopt, std::nullopt},
        {"DwordAsBytes", std::nullopt, std::nullopt},
        {"Empty", "", std::nullopt},
        {"Missing", "", std::nullopt},
    };
    RegistryKey key = readKey(Hive::CurrentUser, KestrelKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.asString)
            EXPECT_EQ(key.readString(c.name), *c.asString);
        else
            EXPECT_THROW(key.readString(c.name), RegistryError);
        if (c.asInteger)
            EXPECT_EQ(key.readInteger(c.name), *c.asInteger);
        else
            EXPECT_THROW(key.readInteger(c.name), RegistryError);
    }
}

TEST(RegistryValues, AWriteReplacesAValueOfEitherTypeInItsPlace) {
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("First", "1");
    key.writeString("Port", "80");
    key.writeString("Last", "3");

    // PORT matches the existing Port without regard to case and turns it into a dword; the line
    // stays between First and Last and keeps the spelling Port, and 8080 is written as 1f90.
    key.writeInteger("PORT", 8080);
    EXPECT_EQ(key.readInteger("port"), 8080);
    EXPECT_THROW(key.readString("Port"), RegistryError);
    std::string expected = "\"First\"=\"1\"\n\"Port\"=dword:00001f90\n\"Last\"=\"3\"\n";
    EXPECT_TRUE(contains(test::fileBytes(hivePath(Hive::CurrentUser)), expected));

    // Turning it back into a string again replaces the line where it stands.
    key.writeString("Port", "again");
    EXPECT_EQ(key.readString("Port"), "again");
    EXPECT_THROW(key.readInteger("Port"), RegistryError);
    expected = "\"First\"=\"1\"\n\"Port\"=\"again\"\n\"Last\"=\"3\"\n";
    EXPECT_TRUE(contains(test::fileBytes(hivePath(Hive::CurrentUser)), expected));
}

TEST(RegistryValues, TheEmptyNameIsTheDefaultValue) {
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    // Only the empty name is the default value, written as a bare @; a value actually named @ is
    // an ordinary name written in quotes.
    key.writeString("", "unnamed");
    key.writeString("@", "at sign");
    EXPECT_EQ(key.readString(""), "unnamed");
    EXPECT_EQ(key.readString("@"), "at sign");
    // Creating the key gave both of its parents sections of their own, each followed by an empty
    // line, ahead of the key's own section.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)),
              Header +
                  "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze]\n\n" +
                  KestrelSection + "@=\"unnamed\"\n\"@\"=\"at sign\"\n\n");
}

// ---------------------------------------------------------------------------

TEST(RegistryKeys, NamesMatchWithoutRegardToAsciiOrCyrillicCase) {
    struct Case {
        const char* written; // windows-1251
        const char* asked;
    };
    const Case cases[] = {
        {"ProxyHost", "PROXYHOST"},
        {"\xCF\xE0\xF0\xEE\xEB\xFC", "\xCF\xC0\xD0\xCE\xCB\xDC"}, // Пароль, ПАРОЛЬ
        {"\xE0\xEF\xF0\xFF", "\xC0\xCF\xD0\xDF"}, // апря: both halves of the block
        {"\xB8", "\xA8"},                         // ё Ё
        {"\xB4", "\xA5"},                         // ґ Ґ
        {"\xA2", "\xA1"},                         // ў Ў
        {"\x90\x9F", "\x80\x8F"},                 // ђџ ЂЏ
        {"\xB3\xBF", "\xB2\xAF"},                 // ії ІЇ
    };
    RegistryKey key = createKey(Hive::CurrentUser, "Software\\\xCA\xE5\xF1\xF2\xF0\xE5\xEB");
    for (const Case& c : cases)
        key.writeString(c.written, c.written);

    // Кестрел asked as КЕСТРЕЛ.
    RegistryKey reader = readKey(Hive::CurrentUser, "SOFTWARE\\\xCA\xC5\xD1\xD2\xD0\xC5\xCB");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(reader.readString(c.asked), c.written);
    }
    // Letters that only look alike are different names.
    key.writeString("\xE5", "e");  // е
    key.writeString("\xB8", "yo"); // ё
    key.writeString("i", "latin");
    key.writeString("\xB3", "cyrillic"); // і
    // Each read gives its own value, so no two letters that merely look alike were taken as one
    // name.
    EXPECT_EQ(reader.readString("\xE5"), "e");
    EXPECT_EQ(reader.readString("\xA8"), "yo");
    EXPECT_EQ(reader.readString("I"), "latin");
    EXPECT_EQ(reader.readString("\xB2"), "cyrillic");
}

TEST(RegistryKeys, TheSpellingFirstWrittenStays) {
    createKey(Hive::CurrentUser, KestrelKey).writeString("ProxyHost", "old");
    // The second open uses other case and a trailing backslash, the third a leading and a doubled
    // backslash; all three reach the same key.
    RegistryKey again = createKey(Hive::CurrentUser, "software\\CORVANE RAZE\\kestrel\\");
    again.writeString("PROXYHOST", "new");
    createKey(Hive::CurrentUser, "\\Software\\\\corvane raze\\KESTREL");

    // The section and the value keep the spelling first written, and the key still has only one
    // section.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)),
              Header +
                  "[HKEY_CURRENT_USER\\SOFTWARE]\n\n"
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze]\n\n" +
                  KestrelSection + "\"ProxyHost\"=\"new\"\n\n");
}

TEST(RegistryKeys, OpenReadFindsOnlyKeysThatAreThere) {
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, KestrelKey));
    // Creating A\B\C gives sections to A and A\B as well.
    createKey(Hive::CurrentUser, "A\\B\\C");
    test::writeFile(hivePath(Hive::LocalMachine), Header + "[HKEY_LOCAL_MACHINE\\Only\\Deep]\n");

    struct Case {
        Hive hive;
        const char* path;
        bool exists;
    };
    // A\BC is not found through A\B, since names compare by whole parts, and the empty path is the
    // hive's root, found in the user hive's file.
    const Case cases[] = {
        {Hive::CurrentUser, "A", true},
        {Hive::CurrentUser, "a\\b", true},
        {Hive::CurrentUser, "A\\B\\C", true},
        {Hive::CurrentUser, "A\\B\\C\\D", false},
        {Hive::CurrentUser, "A\\BC", false},
        {Hive::CurrentUser, "B", false},
        {Hive::CurrentUser, "", true}, // the hive's root
        {Hive::LocalMachine, "A", false},
        {Hive::LocalMachine, "Only", true}, // a parent without a section of its own
        {Hive::LocalMachine, "Only\\Deep", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::optional<RegistryKey> key = RegistryKey::openRead(c.hive, c.path);
        EXPECT_EQ(key.has_value(), c.exists);
        if (key) {
            EXPECT_EQ(key->hive(), c.hive);
            // path() gives back the spelling that was asked for, as a\b shows, not the one stored.
            EXPECT_EQ(key->path(), c.path);
        }
    }
}

TEST(RegistryKeys, LookingAtAMissingStoreChangesNothing) {
    // Points the store two levels below a folder that is there; neither level is made by anything
    // below.
    fs::path missing = registryFolder() / "not" / "there";
    setenv("KESTREL_REGISTRY_DIR", missing.c_str(), 1);
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, KestrelKey));
    // The hive's root is found even with no file, and it reads as a key with no values.
    EXPECT_TRUE(RegistryKey::openRead(Hive::CurrentUser, ""));
    EXPECT_EQ(readKey(Hive::CurrentUser, "").readString("Anything"), "");
    EXPECT_FALSE(RegistryKey::deleteKey(Hive::CurrentUser, KestrelKey));
    // Neither the reads nor the failed delete made any folder, not even the parent.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST(RegistryKeys, NothingOpensWithFullAccessWhereTheStoreCannotBeWritten) {
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("Kept", "yes");
    fs::path good = registryFolder();
    // A regular file where a folder must be, tried both as the store folder itself and as its
    // parent, leaves the store impossible to make or read.
    test::writeFile(good / "blocker", "a file, not a folder");

    for (const fs::path& bad : {good / "blocker" / "registry", good / "blocker"}) {
        SCOPED_TRACE(bad);
        setenv("KESTREL_REGISTRY_DIR", bad.c_str(), 1);
        EXPECT_FALSE(RegistryKey::openOrCreate(Hive::CurrentUser, KestrelKey));
        EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, KestrelKey));
        EXPECT_FALSE(RegistryKey::deleteKey(Hive::CurrentUser, KestrelKey));
        // A key opened earlier fails its writes by throwing rather than by returning nothing.
        EXPECT_THROW(key.writeString("Kept", "no"), RegistryError);
        EXPECT_THROW(key.writeInteger("Count", 1), RegistryError);
    }
    setenv("KESTREL_REGISTRY_DIR", good.c_str(), 1);
    // Nothing got through the bad folders, so the good file still holds yes.
    EXPECT_EQ(key.readString("Kept"), "yes");
}

TEST(RegistryKeys, AHiveFileThatCannotBeReadIsLeftAlone) {
    // A directory in the hive file's place cannot be read; every open fails, the directory stays
    // untouched, and it is not treated as a damaged file to keep aside.
    fs::create_directories(hivePath(Hive::CurrentUser) / "inside");
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, KestrelKey));
    EXPECT_FALSE(RegistryKey::openOrCreate(Hive::CurrentUser, KestrelKey));
    EXPECT_TRUE(fs::is_directory(hivePath(Hive::CurrentUser) / "inside"));
    EXPECT_TRUE(damagedCopies().empty());
}

TEST(RegistryKeys, AKeyOpenedForReadingTakesNoWrites) {
    createKey(Hive::CurrentUser, KestrelKey).writeString("Name", "before");
    std::string before = test::fileBytes(hivePath(Hive::CurrentUser));

    RegistryKey key = readKey(Hive::CurrentUser, KestrelKey);
    // A key from openRead throws on every write and leaves the file byte for byte as it was.
    EXPECT_THROW(key.writeString("Name", "after"), RegistryError);
    EXPECT_THROW(key.writeInteger("Number", 1), RegistryError);
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)), before);
}

TEST(RegistryKeys, DeleteKeyTakesTheKeyAndItsSubkeysOnly) {
    // Siblings sharing a prefix with A\B, namely A\BC, A\B2 and AB, show that a delete matches
    // whole parts only.
    for (const char* path : {"A\\B\\C", "A\\BC", "A\\B2\\X", "AB", "A\\B\\D"})
        createKey(Hive::CurrentUser, path);
    RegistryKey doomed = createKey(Hive::CurrentUser, "A\\B\\C");
    doomed.writeString("Text", "gone soon");
    doomed.writeInteger("Number", 5);

    // The path given to delete matches without regard to case.
    EXPECT_TRUE(RegistryKey::deleteKey(Hive::CurrentUser, "a\\b"));
    // A\B, A\B\C and A\B\D are gone with their values; A keeps its section and the other sections
    // keep their order.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)), Header +
                                                                "[HKEY_CURRENT_USER\\A]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\BC]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\B2]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\B2\\X]\n\n"
                                                                "[HKEY_CURRENT_USER\\AB]\n\n");
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, "A\\B"));
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, "A\\B\\C"));
    // Deleting a key that is already gone returns false rather than throwing.
    EXPECT_FALSE(RegistryKey::deleteKey(Hive::CurrentUser, "A\\B"));

    // The handle outlives its key: its values are missing, and it takes no writes.
    EXPECT_EQ(doomed.readString("Text"), "");
    EXPECT_THROW(doomed.readInteger("Number"), RegistryError);
    EXPECT_THROW(doomed.writeString("Text", "back"), RegistryError);
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, "A\\B\\C"));

    // The hive's root cannot be deleted, and asking is an error, not a false return.
    EXPECT_THROW(RegistryKey::deleteKey(Hive::CurrentUser, ""), RegistryError);
}

TEST(RegistryKeys, DeleteKeyTakesKeysThatHaveNoSectionOfTheirOwn) {
    // Top and Middle exist only through Leaf's section; Topper begins with Top but is not beneath
    // it, so only Leaf's section goes.
    test::writeFile(hivePath(Hive::CurrentUser), Header + "[HKEY_CURRENT_USER\\Top\\Middle\\Leaf]\n"
                                                          "\"v\"=\"1\"\n\n"
                                                          "[HKEY_CURRENT_USER\\Topper]\n");
    EXPECT_TRUE(RegistryKey::deleteKey(Hive::CurrentUser, "Top\\Middle"));
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)),
              Header + "[HKEY_CURRENT_USER\\Topper]\n\n");
}

TEST(RegistryKeys, NewKeysGoBesideTheirParentsAndParentsGetSections) {
    createKey(Hive::CurrentUser, "A\\B");
    createKey(Hive::CurrentUser, "C");
    createKey(Hive::CurrentUser, "A\\D");
    createKey(Hive::CurrentUser, "A\\B\\E");
    // A new key goes after the last section of its parent's subtree, so A\B\E, made after A\D,
    // still lands before it, and C, made before A\D, ends up after it.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)), Header +
                                                                "[HKEY_CURRENT_USER\\A]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\B]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\B\\E]\n\n"
                                                                "[HKEY_CURRENT_USER\\A\\D]\n\n"
                                                                "[HKEY_CURRENT_USER\\C]\n\n");

    // A parent someone left without a section gets one in front of its subkeys.
    test::writeFile(hivePath(Hive::LocalMachine), Header + "[HKEY_LOCAL_MACHINE\\P\\Q]\n");
    // Opening a key that is there still gives its missing parent P a section, placed ahead of P\Q.
    createKey(Hive::LocalMachine, "P\\Q");
    EXPECT_EQ(test::fileBytes(hivePath(Hive::LocalMachine)),
              Header + "[HKEY_LOCAL_MACHINE\\P]\n\n[HKEY_LOCAL_MACHINE\\P\\Q]\n\n");
}

TEST(RegistryKeys, KeyNamesWithLineBreaksCannotExist) {
    // All three calls refuse a name with a CR or LF in it, and no hive file is made.
    EXPECT_FALSE(RegistryKey::openOrCreate(Hive::CurrentUser, "Bad\nName"));
    EXPECT_FALSE(RegistryKey::openRead(Hive::CurrentUser, "Bad\rName"));
    EXPECT_FALSE(RegistryKey::deleteKey(Hive::CurrentUser, "Bad\nName"));
    EXPECT_FALSE(fs::exists(hivePath(Hive::CurrentUser)));
}

// ---------------------------------------------------------------------------

TEST(RegistryFile, HasRegeditsLayout) {
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("ProxyHost", "proxy.example");
    key.writeInteger("ProxyPort", 1080);
    // Values keep the order written, 1080 appears as 00000438, and the section ends with an empty
    // line.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\n"
              "\"ProxyHost\"=\"proxy.example\"\n"
              "\"ProxyPort\"=dword:00000438\n"
              "\n");
    // Only the hive written to gets a file.
    EXPECT_FALSE(fs::exists(hivePath(Hive::LocalMachine)));
}

TEST(RegistryFile, EachHiveHasItsOwnFile) {
    createKey(Hive::CurrentUser, KestrelKey).writeString("Owner", "user");
    createKey(Hive::LocalMachine, KestrelKey).writeString("Owner", "machine");

    EXPECT_EQ(readKey(Hive::CurrentUser, KestrelKey).readString("Owner"), "user");
    EXPECT_EQ(readKey(Hive::LocalMachine, KestrelKey).readString("Owner"), "machine");
    EXPECT_EQ(test::fileBytes(hivePath(Hive::LocalMachine)),
              Header + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane raze]\n\n"
                       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Corvane raze\\Kestrel]\n"
                       "\"Owner\"=\"machine\"\n\n");
    // Each file names only its own hive in its section headers.
    EXPECT_FALSE(contains(test::fileBytes(hivePath(Hive::CurrentUser)), "HKEY_LOCAL_MACHINE"));

    // Deleting the whole SOFTWARE tree in the machine hive leaves the user hive's key of the same
    // path alone.
    EXPECT_TRUE(RegistryKey::deleteKey(Hive::LocalMachine, "SOFTWARE"));
    EXPECT_EQ(readKey(Hive::CurrentUser, KestrelKey).readString("Owner"), "user");
}

// A umask that takes nothing away, so that the modes seen are the ones asked for.
class OpenUmask {
public:
    // umask(0) returns the mask in force, which the destructor puts back; copying is deleted so
    // the mask is restored only once.
    OpenUmask() : m_saved(::umask(0)) {}
    ~OpenUmask() { ::umask(m_saved); }
    OpenUmask(const OpenUmask&) = delete;
    OpenUmask& operator=(const OpenUmask&) = delete;

private:
    mode_t m_saved;
};

TEST(RegistryFile, IsReadableByItsOwnerAlone) {
    OpenUmask umask;
    // A folder three levels down that is not there yet, so the store must make it; the innermost
    // level's mode shows what it asks for.
    fs::path folder = registryFolder() / "made" / "by" / "us";
    setenv("KESTREL_REGISTRY_DIR", folder.c_str(), 1);

    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("ProxyPassword", "secret");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(hivePath(Hive::CurrentUser)), 0600u);
    // .lock is the file writers lock, kept in the store folder, and it is private as well.
    EXPECT_EQ(modeOf(folder / ".lock"), 0600u);

    // A file someone made readable by all is private again after the next write,
    // and so is the copy kept of a damaged one.
    test::writeFile(hivePath(Hive::LocalMachine), "damaged");
    fs::permissions(hivePath(Hive::LocalMachine), fs::perms(0644));
    createKey(Hive::LocalMachine, KestrelKey).writeString("ProxyPassword", "secret");
    EXPECT_EQ(modeOf(hivePath(Hive::LocalMachine)), 0600u);
    std::vector<fs::path> kept = filesStartingWith("HKEY_LOCAL_MACHINE.reg.damaged-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(modeOf(kept[0]), 0600u);
}

TEST(RegistryFile, KeepsWhatItDoesNotWriteItself) {
    // Written by hand and by the companion checker, with Windows line ends.
    std::string original = "Windows Registry Editor Version 5.00\r\n"
                           "\r\n"
                           "; edited by hand\r\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Checker]\r\n"
                           "@=\"checker\"\r\n"
                           "\"Blob\"=hex:01,02,03,\\\r\n"
                           "  04,05\r\n"
                           "\"Path\"=hex(2):25,00,54,00,00,00\r\n"
                           "\"Threads\"=dword:0000000A\r\n"
                           "\r\n"
                           "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\r\n"
                           "; the proxy\r\n"
                           "\"ProxyHost\"=\"old\"\r\n";
    test::writeFile(hivePath(Hive::CurrentUser), original);
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("ProxyHost", "new");
    key.writeInteger("ProxyPort", 8080);

    // CR LF becomes LF, the parents gain sections after the hand-written comment, comments and hex
    // values the store does not write stay where they were, the dword is rewritten in lower case,
    // and the new value goes after the last line of its section.
    EXPECT_EQ(test::fileBytes(hivePath(Hive::CurrentUser)),
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "; edited by hand\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze]\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Checker]\n"
              "@=\"checker\"\n"
              "\"Blob\"=hex:01,02,03,\\\n"
              "  04,05\n"
              "\"Path\"=hex(2):25,00,54,00,00,00\n"
              "\"Threads\"=dword:0000000a\n"
              "\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\n"
              "; the proxy\n"
              "\"ProxyHost\"=\"new\"\n"
              "\"ProxyPort\"=dword:00001f90\n"
              "\n");
    // CR LF line ends, comments and hex values are not damage, so nothing was kept aside.
    EXPECT_TRUE(damagedCopies().empty());
    RegistryKey checker = readKey(Hive::CurrentUser, "SOFTWARE\\Corvane raze\\Checker");
    // 0000000A was read as 10, so upper-case hex digits are accepted on reading.
    EXPECT_EQ(checker.readInteger("Threads"), 10);
    EXPECT_EQ(checker.readString(""), "checker");
    // A hex value stays in the file but never reads as a string.
    EXPECT_THROW(checker.readString("Blob"), RegistryError);
}

TEST(RegistryFile, LaterDuplicatesWinAsAnImportWouldHaveIt) {
    // The key appears in two sections, the second in other case; across both, a later value of a
    // name replaces an earlier one, the a line replacing A and B's dword replacing B's string.
    test::writeFile(hivePath(Hive::CurrentUser),
                    Header + KestrelSection + "\"A\"=\"first\"\n\"B\"=\"b\"\n\"a\"=\"second\"\n\n" +
                        "[HKEY_CURRENT_USER\\software\\corvane raze\\kestrel]\n"
                        "\"C\"=dword:00000003\n\"B\"=dword:00000002\n");
    RegistryKey key = readKey(Hive::CurrentUser, KestrelKey);
    EXPECT_EQ(key.readString("A"), "second");
    EXPECT_EQ(key.readInteger("B"), 2);
    EXPECT_EQ(key.readInteger("C"), 3);

    // The write merges both sections into the first, values in the order first seen, and drops the
    // second section.
    createKey(Hive::CurrentUser, KestrelKey).writeString("D", "d");
    std::string file = test::fileBytes(hivePath(Hive::CurrentUser));
    EXPECT_TRUE(contains(file, KestrelSection + "\"A\"=\"second\"\n\"B\"=dword:00000002\n"
                                                "\"C\"=dword:00000003\n\"D\"=\"d\"\n\n"));
    EXPECT_FALSE(contains(file, "kestrel]"));
}

// Tens of thousands of names: each is found, and a later value of a name
// read before still wins. (Looking every name up among all read before made
// this file take half a minute.)
TEST(RegistryFile, ManyKeysAndValuesAreEachFoundAndALaterValueWins) {
    constexpr int Count = 20000;
    std::string file = Header;
    for (int i = 0; i < Count; ++i)
        file += "[HKEY_CURRENT_USER\\Key " + std::to_string(i) + "]\n";
    file += KestrelSection;
    for (int i = 0; i < Count; ++i)
        file += "\"Value " + std::to_string(i) + "\"=dword:00000001\n";
    // The last line repeats the first name in lower case, so it must replace the first value even
    // among twenty thousand others.
    file += "\"value 0\"=dword:00000002\n";
    test::writeFile(hivePath(Hive::CurrentUser), file);

    RegistryKey key = readKey(Hive::CurrentUser, KestrelKey);
    EXPECT_EQ(key.readInteger("Value 0"), 2);
    EXPECT_EQ(key.readInteger("Value " + std::to_string(Count - 1)), 1);
    // Key names match without regard to case in a large file too.
    EXPECT_TRUE(
        RegistryKey::openRead(Hive::CurrentUser, "key " + std::to_string(Count - 1)).has_value());
}

// A write reads the whole file and writes it all back: a file of ten
// thousand keys comes back byte for byte, with the one value added.
TEST(RegistryFile, TenThousandKeysComeBackWholeAfterAWrite) {
    constexpr int Count = 10000;
    std::string keys;
    for (int i = 0; i < Count; ++i)
        keys += "[HKEY_CURRENT_USER\\Key " + std::to_string(i) + "]\n\"Number\"=\"" +
                std::to_string(i) + "\"\n\n";
    // The parents are given sections beforehand, so the write adds none and only the new value
    // line changes.
    const std::string before = Header + keys + Parents + KestrelSection + "\"Before\"=\"b\"\n\n";
    test::writeFile(hivePath(Hive::CurrentUser), before);

    createKey(Hive::CurrentUser, KestrelKey).writeString("After", "a");
    // Expected: the old file without its final newline, then the new value's line and the empty
    // line that ends the section.
    const std::string after = test::fileBytes(hivePath(Hive::CurrentUser));
    // Not EXPECT_EQ: its report of two texts this long would take longer than the test.
    EXPECT_TRUE(after == before.substr(0, before.size() - 1) + "\"After\"=\"a\"\n\n")
        << "the file is " << after.size() << " bytes, " << before.size() << " before";
    for (int i : {0, Count / 2, Count - 1}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readKey(Hive::CurrentUser, "Key " + std::to_string(i)).readString("Number"),
                  std::to_string(i));
    }
}

// A device, a FIFO or an endless file in the hive file's place is never read:
// readers find an empty store, writers an error naming the file, and a FIFO
// holds up neither. A link to a regular file is read through. A file at the
// size limit is read, but a write that would take it over is refused.
TEST(RegistryFile, OnlyARegularFileUpToTheLimitIsRead) {
    const std::string kept = Header + Parents + KestrelSection + "\"Kept\"=\"yes\"\n\n";
    const fs::path file = hivePath(Hive::CurrentUser);
    // Builds a file of exactly size bytes: the kept text, then a comment line of x's ending in a
    // newline; size must be at least the kept text's length plus two.
    auto padded = [&](std::size_t size) {
        std::string bytes = kept + ";";
        bytes.append(size - bytes.size() - 1, 'x');
        return bytes + "\n";
    };
    // The message a writer must raise when the hive file is not a regular file.
    const std::string notRegular = storeFileNotRegularMessage(file.string());
    struct Case {
        const char* what;
        std::function<void()> make;
        bool read;
        std::string writeError; // empty when the write goes through
    };
    // A link to /dev/zero and a FIFO are not read; one byte over the limit is not read either; a
    // file at the limit is read, but adding a value would go over; a link to a regular file is
    // read and written through.
    const Case cases[] = {
        {"a link to an endless device", [&] { fs::create_symlink("/dev/zero", file); }, false,
         notRegular},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, false, notRegular},
        {"one byte over the limit",
         [&] { test::writeFile(file, padded(hivefile::MaxHiveFileBytes + 1)); }, false,
         storeFileTooLargeMessage(file.string(), 16)},
        {"at the limit", [&] { test::writeFile(file, padded(hivefile::MaxHiveFileBytes)); }, true,
         storeFileWouldBeTooLargeMessage(file.string(), 16)},
        {"a link to a regular file",
         [&] { fs::create_symlink(test::writeTempFile("elsewhere.reg", kept), file); }, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key is opened while an ordinary file is there, and then the file is swapped for the
        // case's object, so the write meets it with a key already in hand.
        RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
        fs::remove(file);
        c.make();
        std::optional<RegistryKey> found = RegistryKey::openRead(Hive::CurrentUser, KestrelKey);
        EXPECT_EQ(found.has_value(), c.read);
        if (found) {
            EXPECT_EQ(found->readString("Kept"), "yes");
        }
        // openOrCreate succeeds exactly where a read does.
        EXPECT_EQ(RegistryKey::openOrCreate(Hive::CurrentUser, KestrelKey).has_value(), c.read);
        std::string writeError;
        try {
            key.writeString("Written", "yes");
        } catch (const RegistryError& error) {
            writeError = error.what();
        }
        EXPECT_EQ(writeError, c.writeError);
        // Removes the link or file, not the link's target, ready for the next case.
        fs::remove(file);
    }
}

TEST(RegistryFile, IsReplacedWholeAndOnlyWhenSomethingChanged) {
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    key.writeString("Value", "old");
    std::string before = test::fileBytes(hivePath(Hive::CurrentUser));
    ino_t oldInode = inodeOf(hivePath(Hive::CurrentUser));
    // What a writer that died half way left behind.
    fs::path stale = hivePath(Hive::CurrentUser);
    stale += ".tmp-999999";
    // A partial file named as a writer's temporary file; the check below shows it is gone once the
    // next write is done.
    test::writeFile(stale, "[HKEY_CURRENT_USER\\Half");

    // A reader that opened the file before a write goes on seeing all of the old one.
    std::ifstream earlyReader(hivePath(Hive::CurrentUser), std::ios::binary);
    key.writeString("Value", std::string(100'000, 'n'));
    EXPECT_EQ(
        std::string(std::istreambuf_iterator<char>(earlyReader), std::istreambuf_iterator<char>()),
        before);
    // The new file takes a new inode, which is why the stream opened on the old one still read it
    // whole.
    EXPECT_NE(inodeOf(hivePath(Hive::CurrentUser)), oldInode);
    EXPECT_EQ(key.readString("Value").size(), 100'000u);
    // No temporary file, the stale one included, is left after the write.
    EXPECT_TRUE(filesStartingWith("HKEY_CURRENT_USER.reg.tmp-").empty());

    // Writing what is there already, or opening a key that is there, leaves the file be.
    ino_t newInode = inodeOf(hivePath(Hive::CurrentUser));
    // The same value under another spelling of the name changes nothing, and opening the existing
    // key changes nothing, so the file keeps its inode.
    key.writeString("value", std::string(100'000, 'n'));
    createKey(Hive::CurrentUser, KestrelKey);
    EXPECT_EQ(inodeOf(hivePath(Hive::CurrentUser)), newInode);
}

// ---------------------------------------------------------------------------

std::string utf16le(const std::string& ascii) {
    // The little-endian byte order mark FF FE, then each ASCII byte followed by a zero byte, as a
    // UTF-16LE export is laid out.
    std::string wide = "\xFF\xFE";
    for (char c : ascii) {
        wide += c;
        wide += '\0';
    }
    return wide;
}

std::string allBytes() {
    std::string bytes;
    // 37 is odd, so i*37 mod 256 runs through every byte value once in each 256 steps; the 512
    // bytes hold each value twice, NUL and line breaks among them.
    for (int i = 0; i < 512; ++i)
        bytes += static_cast<char>((i * 37) % 256);
    return bytes;
}

TEST(RegistryDamage, ADamagedFileIsReadAsFarAsItCanBeAndKeptAside) {
    const std::string good = "\"Good\"=\"yes\"\n";
    struct Case {
        const char* label;
        std::string bytes;
        bool keyReadable;
        const char* name;     // a value that can still be read
        const char* expected; // windows-1251
    };
    // Where nothing can be read as registry text, or the key's section line is unclosed, the key
    // is not found; otherwise only the bad line or bytes are lost and Good still reads. Text that
    // is not UTF-8 counts as damage but reads back as the same bytes.
    const Case cases[] = {
        {"binary garbage", allBytes(), false, "", ""},
        {"NUL bytes only", std::string(64, '\0'), false, "", ""},
        {"UTF-16 export",
         utf16le("Windows Registry Editor Version 5.00\r\n\r\n"
                 "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel]\r\n\"Good\"=\"yes\"\r\n"),
         false, "", ""},
        {"no header", KestrelSection + good, true, "Good", "yes"},
        {"other header", "REGEDIT5\n" + KestrelSection + good, true, "Good", "yes"},
        {"windows-1251 text", Header + KestrelSection + "\"Name\"=\"\xCF\xF0\xE8\xE2\xE5\xF2\"\n",
         true, "Name", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {"unterminated string", Header + KestrelSection + "\"Bad\"=\"no\n" + good, true, "Good",
         "yes"},
        {"unterminated name", Header + KestrelSection + "\"Bad=\"no\"x\n" + good, true, "Good",
         "yes"},
        {"text after a string", Header + KestrelSection + "\"Bad\"=\"no\" more\n" + good, true,
         "Good", "yes"},
        {"dword too long", Header + KestrelSection + "\"Bad\"=dword:123456789\n" + good, true,
         "Good", "yes"},
        {"dword not hex", Header + KestrelSection + "\"Bad\"=dword:xyz\n" + good, true, "Good",
         "yes"},
        {"empty dword", Header + KestrelSection + "\"Bad\"=dword:\n" + good, true, "Good", "yes"},
        {"unknown type", Header + KestrelSection + "\"Bad\"=qword:1\n" + good, true, "Good", "yes"},
        {"no equals sign", Header + KestrelSection + "\"Bad\" \"no\"\n" + good, true, "Good",
         "yes"},
        {"stray line", Header + KestrelSection + "whatever this is\n" + good, true, "Good", "yes"},
        {"value before any section", Header + "\"Stray\"=\"x\"\n" + KestrelSection + good, true,
         "Good", "yes"},
        {"unclosed section",
         Header + "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane raze\\Kestrel\n" + good, false, "", ""},
        {"empty section name", Header + "[\\]\n\"x\"=\"y\"\n" + KestrelSection + good, true, "Good",
         "yes"},
        {"hex cut short", Header + KestrelSection + "\"Blob\"=hex:01,02,\\\n" + good, true, "Good",
         "yes"},
        {"hex cut short after a line of a backslash alone",
         Header + KestrelSection + "\"Blob\"=hex:01,02,\\\n  03,\\\n  \\\n" + good, true, "Good",
         "yes"},
        {"bad hex", Header + KestrelSection + "\"Blob\"=hex:zz\n" + good, true, "Good", "yes"},
        {"cut in the middle", Header + KestrelSection + good + "\"Other\"=\"trun", true, "Good",
         "yes"},
        {"NUL inside a line", Header + KestrelSection + "\"Ba\0d\"=\"x\0"s + "\n" + good, true,
         "Good", "yes"},
        {"long line", Header + KestrelSection + std::string(200'000, '"') + "\n" + good, true,
         "Good", "yes"},
    };
    fs::path base = registryFolder();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a folder of its own, so copies kept in one case are not counted in the
        // next.
        fs::path folder = base / std::to_string(++number);
        setenv("KESTREL_REGISTRY_DIR", folder.c_str(), 1);
        test::writeFile(hivePath(Hive::CurrentUser), c.bytes);

        std::optional<RegistryKey> reader = RegistryKey::openRead(Hive::CurrentUser, KestrelKey);
        ASSERT_EQ(reader.has_value(), c.keyReadable);
        if (reader) {
            EXPECT_EQ(reader->readString(c.name), c.expected);
        }
        EXPECT_TRUE(damagedCopies().empty()) << "reading keeps nothing aside";

        // The first write keeps the damaged bytes aside unchanged, writes a whole new file
        // starting with the header, and keeps what could be read.
        RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
        key.writeString("New", "value");
        std::vector<fs::path> kept = damagedCopies();
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(test::fileBytes(kept[0]), c.bytes);
        std::string rewritten = test::fileBytes(hivePath(Hive::CurrentUser));
        EXPECT_TRUE(rewritten.starts_with(Header));
        EXPECT_EQ(key.readString("New"), "value");
        if (reader) {
            EXPECT_EQ(key.readString(c.name), c.expected);
        }

        // The new file is whole, so the next write keeps nothing more aside.
        key.writeInteger("Next", 2);
        EXPECT_EQ(damagedCopies().size(), 1u);
    }
}

TEST(RegistryDamage, KeepsEveryDamagedVersionApart) {
    // Each write meets fresh damage, and every copy must get a name of its own, none overwriting
    // another.
    const std::string versions[] = {"first damage", "second damage", "third damage"};
    for (const std::string& damage : versions) {
        test::writeFile(hivePath(Hive::CurrentUser), damage);
        createKey(Hive::CurrentUser, KestrelKey).writeString("After", damage);
    }
    std::vector<fs::path> kept = damagedCopies();
    ASSERT_EQ(kept.size(), 3u);
    std::vector<std::string> contents;
    for (const fs::path& copy : kept)
        contents.push_back(test::fileBytes(copy));
    // The copies' names say nothing of their order, so contents are sorted before comparing;
    // sorted, the three texts are in the array's order.
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, std::vector<std::string>(std::begin(versions), std::end(versions)));
}

TEST(RegistryDamage, EmptyOrMerelyUntidyFilesAreNotDamaged) {
    // An empty file, blank lines, a header with no line end, a UTF-8 byte order mark with CR LF,
    // the REGEDIT4 header, and blanks around lines and the equals sign are all accepted without a
    // copy.
    const std::string cases[] = {
        "",
        "\n\n",
        "Windows Registry Editor Version 5.00",
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n",
        "REGEDIT4\n\n" + KestrelSection,
        "\n  Windows Registry Editor Version 5.00  \n\n\n  [HKEY_CURRENT_USER\\A]  \n\t\"x\" = "
        "\"y\"\n",
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes);
        test::writeFile(hivePath(Hive::CurrentUser), bytes);
        createKey(Hive::CurrentUser, KestrelKey).writeString("Value", bytes);
        EXPECT_TRUE(damagedCopies().empty());
    }
    // The last case's section was kept through its write, and both the key and the value name
    // match without regard to case.
    EXPECT_EQ(readKey(Hive::CurrentUser, "a").readString("X"), "y");
}

// ---------------------------------------------------------------------------

TEST(RegistryConcurrency, ProcessesWritingAtOnceLoseNothing) {
    const int children = 6;
    const int valuesEach = 20;
    // The key is made first, so every child starts from a file that holds it.
    createKey(Hive::CurrentUser, KestrelKey);
    // The converters are made once per thread; making them before the fork
    // keeps the children away from iconv's set-up.
    ansiToUtf8("x");
    utf8ToAnsi("x");

    // The pipe is a starting gate: each child blocks reading it until the parent closes its write
    // end, which gives all children end of file at the same moment.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> pids;
    for (int child = 0; child < children; ++child) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(start[1]);
            char ignored;
            // A read returns 0 only once every write end is closed, the parent's and this child's
            // own copy closed above.
            while (::read(start[0], &ignored, 1) > 0) {
            }
            // Any exception, a failed open included, becomes exit status 1; _exit ends the child
            // without running the parent's exit handlers or flushing its buffered output.
            int status = 0;
            try {
                RegistryKey key = RegistryKey::openOrCreate(Hive::CurrentUser, KestrelKey).value();
                for (int i = 0; i < valuesEach; ++i) {
                    std::string name = "P" + std::to_string(child) + "V" + std::to_string(i);
                    if (i % 2 == 0)
                        key.writeInteger(name, child * 1000 + i);
                    else
                        key.writeString(name, std::to_string(child * 1000 + i));
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        pids.push_back(pid);
    }
    ::close(start[0]);
    ::close(start[1]); // all start now
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child " << pid;
    }

    // Every child's values must all be there: a writer that replaced the file after reading it
    // before another's change would have lost that change.
    RegistryKey key = readKey(Hive::CurrentUser, KestrelKey);
    for (int child = 0; child < children; ++child) {
        for (int i = 0; i < valuesEach; ++i) {
            std::string name = "P" + std::to_string(child) + "V" + std::to_string(i);
            SCOPED_TRACE(name);
            if (i % 2 == 0)
                EXPECT_EQ(key.readInteger(name), child * 1000 + i);
            else
                EXPECT_EQ(key.readString(name), std::to_string(child * 1000 + i));
        }
    }
    EXPECT_TRUE(damagedCopies().empty());
    // No child left a temporary file behind or made a damaged copy.
    EXPECT_TRUE(filesStartingWith("HKEY_CURRENT_USER.reg.tmp-").empty());
}

// What the code under test writes on standard error while `action` runs.
template <class Action> std::string standardErrorOf(Action action) {
    // Flushing first keeps text already buffered from landing in the capture.
    std::cerr.flush();
    // A duplicate of the real standard error, put back after the action, on the exception path as
    // well.
    const int saved = ::dup(STDERR_FILENO);
    const fs::path captured = test::writeTempFile("stderr", "");
    const int capture = ::open(captured.c_str(), O_WRONLY | O_CLOEXEC);
    ::dup2(capture, STDERR_FILENO);
    ::close(capture);
    try {
        action();
    } catch (...) {
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        throw;
    }
    std::cerr.flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // Read only after standard error is restored, so nothing more can reach the capture file.
    return test::fileBytes(captured);
}

// Another program holding the store's lock is waited for, and said to be
// waited for, but not for ever: past the limit the write fails naming the lock.
TEST(RegistryConcurrency, AWriterWaitsForAHeldLockAForLimitedTimeAndSaysSo) {
    const fs::path lock = registryFolder() / ".lock";
    // Standard error must hold exactly this one line, however long the wait lasts.
    const std::string said =
        storeLockWaitMessage(program_invocation_short_name, lock.string(), 10) + "\n";
    struct Case {
        const char* what;
        bool released;     // after a while, else once the write is over
        std::string error; // empty when the write goes through
    };
    const Case cases[] = {
        {"released after a while", true, ""},
        {"held past the limit", false, storeLockTimeoutMessage(lock.string(), 10)},
    };
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // flock on a separate open of the file conflicts with the store's own lock even within
        // this process, and closing the descriptor releases it.
        const int holder = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        std::thread releaser;
        if (c.released)
            releaser = std::thread([&] {
                // Releases after 1.5 seconds, within the limit, so the waiting write goes through.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                ::close(holder);
            });
        std::string error;
        std::string err = standardErrorOf([&] {
            try {
                key.writeString("Value", c.what);
            } catch (const RegistryError& raised) {
                error = raised.what();
            }
        });
        if (c.released)
            releaser.join();
        else
            ::close(holder);
        EXPECT_EQ(err, said);
        EXPECT_EQ(error, c.error);
        // When the lock was held throughout, the value stays as the first case wrote it.
        EXPECT_EQ(readKey(Hive::CurrentUser, KestrelKey).readString("Value"),
                  c.error.empty() ? c.what : cases[0].what);
    }
}

TEST(RegistryConcurrency, ThreadsWritingAtOnceLoseNothing) {
    const int threads = 4;
    const int valuesEach = 20;
    // Every thread writes through its own copy of this key, all into one file.
    RegistryKey key = createKey(Hive::CurrentUser, KestrelKey);
    std::vector<std::thread> writers;
    std::vector<int> failures(threads, 0);
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < valuesEach; ++i) {
                try {
                    RegistryKey own = key;
                    own.writeInteger("T" + std::to_string(t) + "V" + std::to_string(i), t + i);
                } catch (const RegistryError&) {
                    // One counter per thread, so no two threads touch the same element.
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[static_cast<std::size_t>(t)], 0);
        for (int i = 0; i < valuesEach; ++i)
            EXPECT_EQ(key.readInteger("T" + std::to_string(t) + "V" + std::to_string(i)), t + i);
    }
}

} // namespace
} // namespace kestrel::platform
