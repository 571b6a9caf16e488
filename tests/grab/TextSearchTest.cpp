#include "grab/TextSearch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace kestrel {
namespace {

// The rule written out plainly: the first whole occurrence from `from` on.
long plainFind(std::string_view text, std::string_view marker, long from) {
    if (marker.empty())
        return 0;
    if (from < 1)
        from = 1;
    const auto size = static_cast<long>(text.size());
    const auto length = static_cast<long>(marker.size());
    for (long p = from; p + length - 1 <= size; ++p)
        if (text.substr(static_cast<std::size_t>(p - 1), marker.size()) == marker)
            return p;
    return 0;
}

// A text in a block of exactly its own size, so that AddressSanitizer sees a
// read of even one byte past its end; a std::string has its terminator and
// spare capacity there.
class ExactText {
public:
    explicit ExactText(std::string_view text)
        : m_bytes(new char[text.size() == 0 ? 1 : text.size()]), m_size(text.size()) {
        if (!text.empty())
            std::memcpy(m_bytes.get(), text.data(), text.size());
    }
    std::string_view view() const { return {m_bytes.get(), m_size}; }

private:
    std::unique_ptr<char[]> m_bytes;
    std::size_t m_size;
};

class Bytes {
public:
    explicit Bytes(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next() {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return m_state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    std::string text(std::size_t length, std::string_view alphabet) {
        std::string out;
        for (std::size_t i = 0; i < length; ++i)
            out += alphabet[below(alphabet.size())];
        return out;
    }

private:
    std::uint64_t m_state;
};

TEST(TextSearch, FindsTheFirstWholeOccurrenceFromTheStart) {
    const ExactText text("ab<td>cd<td>");
    const TextSearch td("<td>");
    EXPECT_EQ(td.find(text.view(), 1), 3);
    EXPECT_EQ(td.find(text.view(), 3), 3);
    EXPECT_EQ(td.find(text.view(), 4), 9);
    EXPECT_EQ(td.find(text.view(), 9), 9);
    EXPECT_EQ(td.find(text.view(), 10), 0);
    EXPECT_EQ(td.find(text.view(), 0), 3);
    EXPECT_EQ(td.find(text.view(), -5), 3);
}

TEST(TextSearch, FindsNothingForAnEmptyMarkerOrAStartBeyondTheText) {
    const ExactText text("abcabc");
    EXPECT_FALSE(TextSearch("").given());
    EXPECT_EQ(TextSearch("").find(text.view(), 1), 0);
    EXPECT_EQ(TextSearch("c").find(text.view(), 6), 6);
    EXPECT_EQ(TextSearch("c").find(text.view(), 7), 0);
    EXPECT_EQ(TextSearch("c").find(text.view(), 1000), 0);
    EXPECT_EQ(TextSearch("abc").find({}, 1), 0);
}

TEST(TextSearch, AnOccurrenceMustLieWhollyWithinTheText) {
    const ExactText text("xx<tr><td");
    EXPECT_EQ(TextSearch("<tr><td>").find(text.view(), 1), 0);
    EXPECT_EQ(TextSearch("<tr><td").find(text.view(), 1), 3);
    EXPECT_EQ(TextSearch("xx<tr><td!").find(text.view(), 1), 0);
    EXPECT_EQ(TextSearch("xx<tr><td").find(text.view(), 1), 1);
    EXPECT_EQ(TextSearch("xx<tr><td").find(text.view(), 2), 0);
}

TEST(TextSearch, FindsMarkersAtTheVeryStartAndEndOfLongTexts) {
    for (std::size_t size : {31u, 32u, 33u, 40u, 63u, 64u, 65u, 100u, 1000u}) {
        std::string body(size, '.');
        const std::string marker = "</td>";
        body.replace(0, marker.size(), marker);
        body.replace(size - marker.size(), marker.size(), marker);
        const ExactText text(body);
        const TextSearch search(marker);
        EXPECT_EQ(search.find(text.view(), 1), 1) << size;
        EXPECT_EQ(search.find(text.view(), 2), static_cast<long>(size - marker.size() + 1)) << size;
        EXPECT_EQ(search.find(text.view(), static_cast<long>(size - marker.size() + 2)), 0) << size;
    }
}

TEST(TextSearch, ConfirmsMarkersWhoseFirstAndLastBytesAreEverywhere) {
    // Every place holds the marker's first and last bytes in the right
    // distance, the marker itself only once, near the end.
    std::string body;
    while (body.size() < 300)
        body += "<tr><tx>";
    const auto at = static_cast<long>(body.size()) + 1;
    body += "<tr><td>";
    body += "<tr><tx>";
    const ExactText text(body);
    const TextSearch search("<tr><td>");
    EXPECT_EQ(search.find(text.view(), 1), at);
    EXPECT_EQ(search.find(text.view(), at + 1), 0);
    EXPECT_EQ(TextSearch("<>").find(ExactText(std::string(100, '<') + ">").view(), 1), 100);
}

TEST(TextSearch, AgreesWithThePlainRuleAcrossBlockBoundariesAndShortTexts) {
    Bytes random(20250101);
    const std::string_view alphabet = "<>/td";
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = random.below(round < 1500 ? 40 : 200);
        const std::string body = random.text(size, alphabet);
        const ExactText text(body);
        const std::size_t markerLength = 1 + random.below(round % 5 == 0 ? 40 : 6);
        // Half the markers are taken from the text, so that they are found.
        std::string marker = random.text(markerLength, alphabet);
        if (round % 2 == 0 && size >= markerLength)
            marker = body.substr(random.below(size - markerLength + 1), markerLength);
        const TextSearch search(marker);
        for (long from = -1; from <= static_cast<long>(size) + 2; ++from)
            ASSERT_EQ(search.find(text.view(), from), plainFind(body, marker, from))
                << "text \"" << body << "\" marker \"" << marker << "\" from " << from;
    }
}

TEST(TextSearch, FindsEachOfManyOccurrencesInTurn) {
    // An occurrence in every place from 0 to 70 past a block's start.
    for (std::size_t at = 0; at < 70; ++at) {
        std::string body(at, 'x');
        body += "</td><td>";
        body += std::string(70, 'x');
        const ExactText text(body);
        EXPECT_EQ(TextSearch("</td><td>").find(text.view(), 1), static_cast<long>(at + 1)) << at;
        EXPECT_EQ(TextSearch("</td><td>").find(text.view(), static_cast<long>(at + 2)), 0) << at;
    }
}

// Markers longer than the paired search takes, on both sides of that length,
// where nearly every place starts like the marker and it differs near its end.
TEST(TextSearch, AgreesWithThePlainRuleForLongMarkers) {
    Bytes random(20251213);
    for (std::size_t length : {255u, 256u, 257u, 300u, 1000u}) {
        for (int round = 0; round < 20; ++round) {
            std::string body = random.text(3 * length, "a");
            body[random.below(body.size())] = 'b';
            const ExactText text(body);
            std::string marker(length, 'a');
            if (round % 2 == 0)
                marker = body.substr(random.below(body.size() - length + 1), length);
            else
                marker[random.below(length)] = 'b';
            const TextSearch search(marker);
            for (long from : {-1L, 1L, 2L, static_cast<long>(length), static_cast<long>(2 * length),
                              static_cast<long>(body.size())})
                ASSERT_EQ(search.find(text.view(), from), plainFind(body, marker, from))
                    << "marker of " << length << " from " << from;
        }
        // The one occurrence ends with the text.
        const ExactText text(std::string(2 * length, 'a') + "b");
        const std::string last = std::string(length - 1, 'a') + "b";
        EXPECT_EQ(TextSearch(last).find(text.view(), 1), static_cast<long>(length + 2)) << length;
    }
}

// A scan asks from places that mostly move on but may reach back, as a
// negative skip makes it do; what the marker remembers about where it is
// missing must never change an answer.
TEST(MarkerInPage, AnswersAsTheTextSearchFromAnyStartInAnyOrder) {
    Bytes random(20251214);
    const std::string_view alphabet = "<>/td";
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = random.below(120);
        const std::string body = random.text(size, alphabet);
        const ExactText text(body);
        std::string marker = random.text(1 + random.below(round % 4 == 0 ? 12 : 4), alphabet);
        MarkerInPage inPage(marker, text.view());
        for (int ask = 0; ask < 30; ++ask) {
            const long from = static_cast<long>(random.below(size + 6)) - 2;
            ASSERT_EQ(inPage.find(from), plainFind(body, marker, from))
                << "text \"" << body << "\" marker \"" << marker << "\" from " << from;
        }
    }
    MarkerInPage empty("", "abc");
    EXPECT_FALSE(empty.given());
    EXPECT_EQ(empty.find(1), 0);
}

TEST(CopyBetween, KeepsToTheText) {
    EXPECT_EQ(copyBetween("abcdef", 2, 4), "bc");
    EXPECT_EQ(copyBetween("abcdef", -3, 3), "ab");
    EXPECT_EQ(copyBetween("abcdef", 5, 100), "ef");
    EXPECT_EQ(copyBetween("abcdef", 4, 4), "");
    EXPECT_EQ(copyBetween("abcdef", 5, 2), "");
}

} // namespace
} // namespace kestrel
