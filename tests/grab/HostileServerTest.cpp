#include "grab/GrabMessages.h"
#include "grab/GrabRun.h"
#include "grab/PageFetcher.h"
#include "net/SocketsLibrary.h"
#include "peers/HostilePeer.h"
#include "peers/NginxServer.h"
#include "support/QuietObserver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace kestrel {
namespace {

using namespace std::chrono_literals;
using Mode = test::HostilePeer::Mode;
using Clock = std::chrono::steady_clock;

constexpr std::size_t Cap = 1024 * 1024;

// Limits lowered so that every bound shows in a second or two.
FetchLimits lowered() {
    FetchLimits limits;
    limits.WaitMs = 500;
    limits.MaxReplyBytes = Cap;
    limits.PageTimeMs = 2000;
    return limits;
}

// A plain-list site with one ticked page.
void addListSite(SiteCatalogue& catalogue, const std::string& host, const std::string& path) {
    auto site = std::make_unique<tProxySite>();
    site->Name = host;
    site->Host = host;
    site->Processing = ProcessingTxt;
    site->addPage("list", path).Ticked = true;
    catalogue.append(std::move(site));
}

// Whatever the server does, a fetch keeps within the reply cap and the
// page's time, and says how the reply falls short of whole.
TEST(HostileServerTest, AFetchStaysWithinItsLimitsAndSaysHowTheReplyEnds) {
    SocketsScope sockets;
    struct Case {
        const char* Name;
        Mode Given;
        ReplyCut Cut;
        std::string Detail;
        std::string Body; // empty: only its size is checked
        std::chrono::milliseconds Longest;
    };
    const Case cases[] = {
        {"endless body", Mode::EndlessBody, ReplyCut::TooLarge, "over 1 MiB", "", 1500ms},
        {"endless header", Mode::EndlessHeader, ReplyCut::TooLarge, "over 1 MiB", "", 1500ms},
        {"NUL bytes", Mode::EndlessNuls, ReplyCut::TooLarge, "over 1 MiB", "", 1500ms},
        {"a byte at a time", Mode::Drip, ReplyCut::Short, "page time up", "", 2500ms},
        {"reset mid-body", Mode::ResetMidBody, ReplyCut::Short, "connection broken",
         test::HostilePeer::CutEntries, 1500ms},
        {"short body", Mode::ShortBody, ReplyCut::Short, "22 of 26 bytes",
         test::HostilePeer::CutEntries, 1500ms},
        {"bare LF header", Mode::BareLfHeader, ReplyCut::None, "", test::HostilePeer::Entries,
         1500ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        test::HostilePeer peer(c.Given);
        Clock::time_point start = Clock::now();
        PageReply reply = FetchPageReply(peer.address() + "/list.txt", lowered(), ProxySettings{});
        EXPECT_LT(Clock::now() - start, c.Longest);
        EXPECT_TRUE(reply.Received);
        EXPECT_EQ(reply.Cut, c.Cut);
        EXPECT_EQ(reply.CutDetail, c.Detail);
        EXPECT_LE(reply.Body.size(), Cap);
        if (!c.Body.empty()) {
            EXPECT_EQ(reply.Body, c.Body);
        }
    }
}

// The page time holds for the whole fetch, redirects included: a drip behind
// a redirect ends when the first page's time is up.
TEST(HostileServerTest, ThePageTimeCoversEveryRedirect) {
    SocketsScope sockets;
    test::HostilePeer drip(Mode::Drip);
    test::NginxServer nginx({.ServerDirectives = "location = /moved { return 302 http://" +
                                                 drip.address() + "/list.txt; }"});
    Clock::time_point start = Clock::now();
    PageReply reply = FetchPageReply(nginx.address() + "/moved", lowered(), ProxySettings{});
    EXPECT_LT(Clock::now() - start, 2500ms);
    EXPECT_EQ(reply.Redirects, 1);
    EXPECT_EQ(reply.CutDetail, "page time up");
}

// A reply that is not whole is never "ok": the outcome says where it ends,
// and only entries wholly before its end are taken. Every page after it is
// grabbed as usual.
TEST(HostileServerTest, AGrabTakesOnlyWholeEntriesAndGoesOn) {
    SocketsScope sockets;
    struct Case {
        Mode Given;
        std::string Status;
        std::vector<std::string> Entries; // the page after it adds 5.5.5.5:5555
    };
    const std::string first = "1.1.1.1:1111", second = "9.9.9.9:9999";
    const Case cases[] = {
        {Mode::ShortBody, "cut short (22 of 26 bytes)", {first}},
        {Mode::ResetMidBody, "cut short (connection broken)", {first}},
        {Mode::EndlessBody, "too large (over 1 MiB)", {first, second}},
        // Two seconds of a byte each 10 ms: the header and a few lines.
        {Mode::Drip, "cut short (page time up)", {first, second}},
        {Mode::BareLfHeader, StatusOk, {first, second}},
    };
    test::NginxServer nginx;
    nginx.addPage("/after.txt", "5.5.5.5:5555\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        test::HostilePeer peer(c.Given, 10ms);
        SiteCatalogue catalogue;
        addListSite(catalogue, peer.address(), "/list.txt");
        addListSite(catalogue, nginx.address(), "/after.txt");
        test::QuietObserver quiet;
        ResultList results;
        ASSERT_TRUE(RunGrab(catalogue, results, FetchingPages(lowered(), ProxySettings{}), quiet));
        EXPECT_EQ(catalogue.site(0).Pages[0].Status, c.Status);
        EXPECT_EQ(catalogue.site(1).Pages[0].Status, StatusOk);
        std::vector<std::string> expected = c.Entries;
        expected.push_back("5.5.5.5:5555");
        EXPECT_EQ(results.entries(), expected);
    }
}

// Memory one page cannot have ends that page, not the run.
TEST(HostileServerTest, APageThatRunsOutOfMemoryIsThatPagesOutcome) {
    SiteCatalogue catalogue;
    addListSite(catalogue, "lists.example", "/huge.txt");
    addListSite(catalogue, "lists.example", "/small.txt");
    PageFetch fetch = [](std::string_view address) -> PageReply {
        if (address.ends_with("/huge.txt"))
            throw std::bad_alloc();
        PageReply reply;
        reply.Received = true;
        reply.Status = "200";
        reply.Body = "5.5.5.5:5555\n";
        return reply;
    };
    test::QuietObserver quiet;
    ResultList results;
    ASSERT_TRUE(RunGrab(catalogue, results, fetch, quiet));
    EXPECT_EQ(catalogue.site(0).Pages[0].Status, "too large (out of memory)");
    EXPECT_EQ(catalogue.site(1).Pages[0].Status, StatusOk);
    EXPECT_EQ(results.entries(), std::vector<std::string>{"5.5.5.5:5555"});
}

} // namespace
} // namespace kestrel
