#include "grab/RedirectTarget.h"

#include <gtest/gtest.h>

namespace kestrel {
namespace {

TEST(RedirectTargetTest, ResolvesEveryKindOfLocationAgainstThePage) {
    const PageAddress page = SplitPageAddress("http://lists.example:8080/proxy/list.php?page=2");
    struct Case {
        const char* Location;
        const char* Target; // none when not followed
    };
    const Case cases[] = {
        {"https://lists.example/proxy/list.php?page=2",
         "https://lists.example/proxy/list.php?page=2"},
        {"HTTPS://Mirror.example:8443", "https://Mirror.example:8443/"},
        {"http://mirror.example?x=1", "http://mirror.example/?x=1"},
        {"  http://mirror.example/a b\t", "http://mirror.example/a%20b"},
        {"//mirror.example/list.txt", "http://mirror.example/list.txt"},
        {"https://user:secret@mirror.example/x", "https://mirror.example/x"},
        {"/other/list.txt", "http://lists.example:8080/other/list.txt"},
        {"next.php?page=3", "http://lists.example:8080/proxy/next.php?page=3"},
        {"?page=3", "http://lists.example:8080/proxy/list.php?page=3"},
        {"../top.txt#part", "http://lists.example:8080/top.txt"},
        {"./a/./b/../c", "http://lists.example:8080/proxy/a/c"},
        {"/a/b/..", "http://lists.example:8080/a/"},
        {"/../../x", "http://lists.example:8080/x"},
        {"/list?q=/../x", "http://lists.example:8080/list?q=/../x"},
        {"/\xD1\x81\xD0\xBF", "http://lists.example:8080/%D1%81%D0%BF"},
        {"ftp://files.example/list.txt", nullptr},
        {"javascript:alert(1)", nullptr},
        {"http:list.txt", nullptr},
        {"https://", nullptr},
        {"http://evil.example\rX-Injected: 1/", nullptr},
        {"http://bad host/", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"#top", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Location);
        std::optional<PageAddress> target = RedirectTarget(page, c.Location);
        ASSERT_EQ(target.has_value(), c.Target != nullptr);
        if (target) {
            EXPECT_EQ(PageAddressText(*target), c.Target);
        }
    }
}

TEST(RedirectTargetTest, AResolvedTargetKeepsTheSchemeOfThePage) {
    const PageAddress page = SplitPageAddress("https://lists.example/a/b.txt");
    EXPECT_EQ(PageAddressText(*RedirectTarget(page, "c.txt")), "https://lists.example/a/c.txt");
    EXPECT_EQ(PageAddressText(*RedirectTarget(page, "//cdn.example/c")), "https://cdn.example/c");
}

TEST(RedirectTargetTest, FindsAHeaderFieldInAnyCaseAndOnlyInTheHeader) {
    struct Case {
        const char* Reply;
        const char* Location; // none when the header has none
    };
    const Case cases[] = {
        {"HTTP/1.1 301 Moved\r\nLocation: https://a.example/\r\n\r\n", "https://a.example/"},
        {"HTTP/1.1 301 Moved\r\nserver: x\r\nLOCATION:/b  \r\n\r\n", "/b"},
        {"HTTP/1.1 301 Moved\nLocation: /c\n\n", "/c"},
        {"HTTP/1.1 301 Moved\r\nLocation: /first\r\nLocation: /second\r\n\r\n", "/first"},
        {"HTTP/1.1 301 Moved\r\nX-Location: /d\r\n\r\n", nullptr},
        {"HTTP/1.1 301 Moved\r\n\r\nLocation: /in-the-body\r\n", nullptr},
        {"Location: /status-line\r\n\r\n", nullptr},
        {"HTTP/1.1 301 Moved\r\nLocation: /cut", "/cut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Reply);
        std::optional<std::string_view> field = HeaderField(c.Reply, "Location");
        ASSERT_EQ(field.has_value(), c.Location != nullptr);
        if (field) {
            EXPECT_EQ(*field, c.Location);
        }
    }
}

TEST(RedirectTargetTest, OnlyTheFiveRedirectStatusesRedirect) {
    for (const char* status : {"301", "302", "303", "307", "308"})
        EXPECT_TRUE(IsRedirectStatus(status)) << status;
    for (const char* status : {"300", "304", "305", "306", "200", "404", "3011", "30", ""})
        EXPECT_FALSE(IsRedirectStatus(status)) << status;
}

} // namespace
} // namespace kestrel
