#include "net/Base64.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"user:p\xE0ss", "dXNlcjpw4HNz"},
    };
    for (const auto& [plain, encoded] : cases) {
        SCOPED_TRACE(plain);
        EXPECT_EQ(Base64Encode(plain), encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLength) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    for (std::size_t length = 0; length <= all.size(); ++length) {
        std::string text = all.substr(all.size() - length);
        ASSERT_EQ(Base64Decode(Base64Encode(text)), text) << length;
    }
}

TEST(Base64, DecodesLenientlyAndNeverFails) {
    const std::pair<std::string, std::string> cases[] = {
        {"Z", ""},           // one character: nothing
        {"Zm9vY", "foo"},    // a lone character at the end is left out
        {"Zm9vYg", "foob"},  // missing padding counts as padding
        {"Zg==Zm8=", "ffo"}, // decoding goes on after a padded group
        {"Zm 9v", "f"},      // a blank is a pad mark at its place
        // A line break shifts the groups: each blank is a pad mark where it stands.
        {"Zm9v\r\nYmFy", std::string("foo\0\x06&\x17", 7)},
        {"Zm\xE9v", "f"},                           // a byte above 0x7F is a pad mark
        {"=m9v", std::string("\x02\x6F", 2) + "o"}, // a pad mark first gives zero bits
        {"Zm=v", "f"},
    };
    for (const auto& [encoded, plain] : cases) {
        SCOPED_TRACE(encoded);
        EXPECT_EQ(Base64Decode(encoded), plain);
    }
}

} // namespace
} // namespace kestrel
