/*
 * Tests conversion between windows-1251 text and UTF-8 in both directions, including what each
 * side puts in place of what it cannot hold. It also tests the Qt string helpers fromAnsi and
 * toAnsi.
 */
#include "platform/Codepage.h"
#include "platform/AnsiText.h"

#include <gtest/gtest.h>

namespace kestrel::platform {
namespace {

struct RoundTrip {
    const char* ansi;
    const char* utf8;
};

TEST(Codepage, ConvertsEveryKindOfCharacterBothWays) {
    const RoundTrip cases[] = {
        {"", ""},
        {"host:8080", "host:8080"},
        {"\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {"\xB8\xA8", "ёЁ"},
        {"\x88 \xB9 \xAB\xBB", "€ № «»"},
        {"\x80\x81\xFF", "ЂЃя"},
    };
    // Each pair is checked both ways, so these characters must map one to one.
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(ansiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(utf8ToAnsi(c.utf8), c.ansi);
    }
}

TEST(Codepage, KeepsEmbeddedNulBytes) {
    // The length is given explicitly so the NUL stays inside the string. The last byte becomes two
    // UTF-8 bytes, so 3 bytes give 4.
    std::string ansi("a\0\xC0", 3);
    EXPECT_EQ(ansiToUtf8(ansi), std::string("a\0А", 4));
}

TEST(Codepage, ReplacesWhatTheOtherSideCannotHold) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case toAnsi[] = {
        {"中", "?"},          {"a中b", "a?b"}, {"\xC3", "?"}, // cut short at the end
        {"\xFF\xFEz", "??z"},                                 // bytes that start nothing
        {"\xE4\xB8z", "?z"}, // a three-byte character missing its last byte
        {"😀Я", "?\xDF"},     // outside the basic plane
    };
    for (const Case& c : toAnsi) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(utf8ToAnsi(c.input), c.expected);
    }
    // windows-1251 leaves 0x98 undefined.
    EXPECT_EQ(ansiToUtf8("a\x98z"), "a\xEF\xBF\xBDz");
}

TEST(Codepage, ConvertsTextsLongerThanItsFirstGuess) {
    // Each byte here becomes two UTF-8 bytes, so the output is twice the input's length.
    std::string ansi(100'000, '\xC6');
    std::string utf8 = ansiToUtf8(ansi);
    ASSERT_EQ(utf8.size(), 200'000u);
    EXPECT_EQ(utf8.substr(0, 4), "ЖЖ");
    EXPECT_EQ(utf8ToAnsi(utf8), ansi);
}

TEST(AnsiText, MeetsQtStringsAtTheWindowEdge) {
    EXPECT_EQ(fromAnsi("\xCF\xF0\xEE\xEA\xF1\xE8"), QStringLiteral("Прокси"));
    EXPECT_EQ(toAnsi(QStringLiteral("Прокси 1")), "\xCF\xF0\xEE\xEA\xF1\xE8 1");
    EXPECT_EQ(toAnsi(QStringLiteral("日本")), "??");
}

} // namespace
} // namespace kestrel::platform
