#include "grab/ResultList.h"

#include "platform/AnsiCase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrel {
namespace {

using Entries = std::vector<std::string>;

// What the list must hold, worked out the slow way: each entry compared with
// every one kept before it.
struct PlainList {
    Entries kept;
    bool add(std::string_view entry) {
        for (const std::string& listed : kept)
            if (platform::ansiEqualsIgnoringCase(listed, entry))
                return false;
        kept.emplace_back(entry);
        return true;
    }
};

class Random {
public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}
    std::size_t below(std::size_t n) {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<std::size_t>(m_state % n);
    }

private:
    std::uint64_t m_state;
};

// Letters of both cases either side of the ranges that fold, the Cyrillic
// pairs and the odd pairs of windows-1251, and bytes that fold to nothing.
const std::string Alphabet = std::string("aAzZ@[`{09:.-") + '\0' +
                             "\xC0\xE0\xDF\xFF\xA8\xB8\x80\x90\x81\x83\xA1\xA2\xB2\xB3\xBD\xBE"
                             "\x8A\x9A\xC7\xE7";

std::string randomEntry(Random& random, std::size_t maxLength) {
    std::string entry;
    const std::size_t length = random.below(maxLength + 1);
    for (std::size_t i = 0; i < length; ++i)
        entry += Alphabet[random.below(Alphabet.size())];
    return entry;
}

// Another spelling of the entry: each byte swapped for one that folds the
// same, where there is one.
std::string respelled(Random& random, std::string entry) {
    for (char& c : entry) {
        const auto byte = static_cast<unsigned char>(c);
        for (unsigned other = 0; other < 256; ++other) {
            if (other != byte && random.below(2) == 0 &&
                platform::ansiToLower(static_cast<unsigned char>(other)) ==
                    platform::ansiToLower(byte)) {
                c = static_cast<char>(other);
                break;
            }
        }
    }
    return entry;
}

std::vector<std::string> offers(std::uint64_t seed, std::size_t count, std::size_t maxLength) {
    Random random(seed);
    std::vector<std::string> made;
    for (std::size_t i = 0; i < count; ++i) {
        if (!made.empty() && random.below(3) == 0)
            made.push_back(respelled(random, made[random.below(made.size())]));
        else
            made.push_back(randomEntry(random, maxLength));
    }
    return made;
}

TEST(ResultList, FoldsEveryByteAsWindows1251Does) {
    // Each byte on its own, in a short entry and in whole eight-byte words
    // (which fold another way than the bytes after them), against every other.
    for (std::size_t length : {1u, 3u, 8u, 9u, 16u, 23u}) {
        for (std::size_t at : {std::size_t{0}, length / 2, length - 1}) {
            ResultList results;
            PlainList expected;
            for (unsigned c = 0; c < 256; ++c) {
                std::string entry(length, 'q');
                entry[at] = static_cast<char>(c);
                ASSERT_EQ(results.AddResult(entry), expected.add(entry))
                    << "byte " << c << " length " << length << " at " << at;
            }
            EXPECT_EQ(results.entries(), expected.kept);
        }
    }
}

TEST(ResultList, FoldsMixedWordsOfLatinAndCyrillic) {
    ResultList results;
    EXPECT_TRUE(results.AddResult("Proxy-\xCF\xD0\xCE\xCA\xD1\xC8.Example.ORG:8080"));
    EXPECT_FALSE(results.AddResult("proxy-\xEF\xF0\xEE\xEA\xF1\xE8.example.org:8080"));
    EXPECT_FALSE(results.AddResult("PROXY-\xCF\xF0\xCE\xEA\xD1\xE8.EXAMPLE.org:8080"));
    EXPECT_TRUE(results.AddResult("proxy-\xEF\xF0\xEE\xEA\xF1\xE8.example.org:8081"));
    // '@' and '[' sit either side of the capitals, '`' and '{' of the small letters.
    EXPECT_TRUE(results.AddResult("@[`{@[`{@[`{"));
    EXPECT_TRUE(results.AddResult("`{@[`{@[`{@["));
    EXPECT_TRUE(results.AddResult("\xA8\xAA\xAF\xB2\xBD\xA5\xA3\xA1\x80\x81\x8A"));
    EXPECT_FALSE(results.AddResult("\xB8\xBA\xBF\xB3\xBE\xB4\xBC\xA2\x90\x83\x9A"));
    EXPECT_EQ(results.count(), 5u);
    EXPECT_EQ(results.at(0), "Proxy-\xCF\xD0\xCE\xCA\xD1\xC8.Example.ORG:8080");
}

TEST(ResultList, KeepsEntriesWithNulBytesAndEmptyOnes) {
    ResultList results;
    EXPECT_TRUE(results.AddResult(std::string_view("a\0b", 3)));
    EXPECT_TRUE(results.AddResult(std::string_view("a\0c", 3)));
    EXPECT_FALSE(results.AddResult(std::string_view("A\0B", 3)));
    EXPECT_TRUE(results.AddResult(std::string_view("a", 1)));
    EXPECT_TRUE(results.AddResult({}));
    EXPECT_FALSE(results.AddResult(""));
    EXPECT_EQ(results.entries(),
              Entries({std::string("a\0b", 3), std::string("a\0c", 3), "a", ""}));
}

TEST(ResultList, AgreesWithThePlainRuleWhileGrowing) {
    const std::vector<std::string> made = offers(77, 3000, 40);
    ResultList results;
    PlainList expected;
    for (const std::string& entry : made)
        ASSERT_EQ(results.AddResult(entry), expected.add(entry)) << results.count();
    EXPECT_EQ(results.entries(), expected.kept);
}

TEST(ResultList, AddResultsKeepsWhatAddResultKeepsInBatchesOfAnySize) {
    const std::vector<std::string> made = offers(4242, 5000, 48);
    ResultList one;
    std::size_t appended = 0;
    for (const std::string& entry : made)
        appended += one.AddResult(entry) ? 1 : 0;
    ASSERT_EQ(appended, one.count());

    const std::vector<std::string_view> views(made.begin(), made.end());
    for (std::size_t batch : {1u, 7u, 16u, 17u, 64u, 255u, 256u, 257u, 1000u, 5000u}) {
        ResultList many;
        std::size_t added = 0;
        for (std::size_t from = 0; from < views.size(); from += batch) {
            const std::size_t n = std::min(batch, views.size() - from);
            added += many.AddResults(std::span(views).subspan(from, n));
        }
        EXPECT_EQ(added, one.count()) << batch;
        EXPECT_EQ(many.entries(), one.entries()) << batch;
    }
}

TEST(ResultList, AddResultsFindsDuplicatesWithinOneBatchAndKeepsTheFirstSpelling) {
    ResultList results;
    EXPECT_TRUE(results.AddResult("Listed:1"));
    const std::vector<std::string_view> batch = {"a:1", "B:2", "A:1", "b:2", "LISTED:1",
                                                 "",    "c:3", "",    "C:3"};
    EXPECT_EQ(results.AddResults(batch), 4u);
    EXPECT_EQ(results.AddResults({}), 0u);
    EXPECT_EQ(results.entries(), Entries({"Listed:1", "a:1", "B:2", "", "c:3"}));
}

TEST(ResultList, ClearingLetsEveryEntryBeAddedAgain) {
    ResultList results;
    std::vector<std::string> made;
    for (int i = 0; i < 3000; ++i)
        made.push_back("Host-" + std::to_string(i) + ".example:80");
    const std::vector<std::string_view> views(made.begin(), made.end());
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(results.AddResults(views), made.size());
        EXPECT_FALSE(results.AddResult("HOST-2999.EXAMPLE:80"));
        EXPECT_EQ(results.at(2999), "Host-2999.example:80");
        results.clear();
        EXPECT_EQ(results.count(), 0u);
        EXPECT_TRUE(results.AddResult("host-0.example:80"));
        results.clear();
    }
}

} // namespace
} // namespace kestrel
