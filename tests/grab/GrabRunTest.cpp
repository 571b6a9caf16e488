/*
 * Tests GrabPage, which fetches one page of a site and turns the reply into a page status and
 * result entries, and RunGrab, which walks a catalogue of sites and reports each step to a
 * GrabObserver that can stop it. FakeWeb stands in for the network, answering with fixed replies
 * looked up by address. Recorder keeps the observer's calls as text in the order made and stops
 * the run when an event equals its StopAt.
 */
#include "grab/GrabRun.h"
#include "grab/GrabMessages.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrel {
namespace {

using namespace std::string_literals;

PageReply received(std::string status, std::string body) {
    PageReply reply;
    reply.Received = true;
    reply.Status = std::move(status);
    reply.Body = std::move(body);
    return reply;
}

PageReply failed(std::string failure) {
    PageReply reply;
    reply.Failure = std::move(failure);
    return reply;
}

// Serves fixed replies by address and notes what was fetched.
struct FakeWeb {
    std::map<std::string, PageReply> Replies;
    std::vector<std::string> Fetched;

    PageFetch fetch() {
        // Replies.at throws for an address with no reply, so any fetch a test did not expect fails
        // it; addresses are host plus path with no scheme.
        return [this](std::string_view address) {
            Fetched.emplace_back(address);
            return Replies.at(std::string(address));
        };
    }
};

// Records what the run says, and stops it where told.
struct Recorder final : GrabObserver {
    std::vector<std::string> Events;
    std::string StopAt;

    bool siteStarted(const tProxySite& site) override { return note("site " + site.Name); }
    bool pageStarted(const tProxySite&, const tProxyPage&, const std::string& address) override {
        return note("page " + address);
    }
    void pageFinished(const tProxySite&, const tProxyPage& page) override {
        Events.push_back(page.Name + ": " + page.Status);
    }
    void entriesFound(std::size_t count) override {
        Events.push_back("count " + std::to_string(count));
    }

private:
    // A true result from siteStarted or pageStarted asks the run to stop, which happens only for
    // the event equal to StopAt.
    bool note(const std::string& event) {
        Events.push_back(event);
        return event == StopAt;
    }
};

tProxySite& addTextSite(SiteCatalogue& catalogue, const std::string& name,
                        const std::string& host) {
    auto site = std::make_unique<tProxySite>();
    site->Name = name;
    site->Host = host;
    site->Processing = ProcessingTxt;
    return catalogue.append(std::move(site));
}

TEST(GrabPageTest, OutcomeFollowsTheFetchAndTheStatus) {
    struct Case {
        PageReply Given;
        std::string Status;
        std::size_t Entries;
    };
    // A failure with no text is plain no connect, and otherwise its text is added in brackets.
    // Only the exact status "200" succeeds, so "20", "2000" and an empty status are errors
    // carrying the status as received. An error adds no entries even when the body holds some.
    const Case cases[] = {
        {failed(""), StatusNoConnect, 0},
        {failed("TLS: certificate has expired"), "no connect (TLS: certificate has expired)", 0},
        {received("200", "10.0.0.1:80\n10.0.0.2:81\n"), StatusOk, 2},
        {received("200", ""), StatusNoData, 0},
        {received("404", "10.0.0.1:80\n"), StatusErrorPrefix + "404"s, 0},
        {received("", "10.0.0.1:80\n"), StatusErrorPrefix, 0},
        {received("20", "10.0.0.1:80\n"), StatusErrorPrefix + "20"s, 0},
        {received("2000", "10.0.0.1:80\n"), StatusErrorPrefix + "2000"s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        SiteCatalogue catalogue;
        tProxySite& site = addTextSite(catalogue, "Lists", "lists.example");
        tProxyPage& page = site.addPage("all", "/all.txt");
        FakeWeb web;
        // The fetched address is the site's host followed by the page's path.
        web.Replies["lists.example/all.txt"] = c.Given;
        ResultList results;
        GrabPage(site, page, web.fetch(), results);
        EXPECT_EQ(page.Status, c.Status);
        EXPECT_EQ(results.count(), c.Entries);
    }
}

// The page keeps where its redirects led, and only the latest fetch's.
TEST(GrabPageTest, RecordsWhereTheRedirectsLed) {
    SiteCatalogue catalogue;
    tProxySite& site = addTextSite(catalogue, "Lists", "lists.example");
    tProxyPage& page = site.addPage("all", "/all.txt");
    PageReply moved = received("200", "10.0.0.1:80\n");
    // With redirects above zero, GrabPage keeps the reply's final address on the page.
    moved.Redirects = 2;
    moved.Address = "https://mirror.example/all.txt";
    FakeWeb web;
    web.Replies["lists.example/all.txt"] = moved;
    ResultList results;
    GrabPage(site, page, web.fetch(), results);
    EXPECT_EQ(page.Status, StatusOk);
    EXPECT_EQ(page.RedirectedTo, "https://mirror.example/all.txt");

    // A fetch without redirects clears the address kept from the one before.
    web.Replies["lists.example/all.txt"] = received("200", "10.0.0.1:80\n");
    GrabPage(site, page, web.fetch(), results);
    EXPECT_EQ(page.RedirectedTo, "");
}

class RunGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        tProxySite& first = addTextSite(catalogue, "First", "one.example");
        // Pages a and c are ticked; b and d are not, and FakeWeb has no reply for either, so
        // fetching them would throw.
        first.addPage("a", "/a.txt").Ticked = true;
        first.addPage("b", "/b.txt").Status = StatusOk;
        first.addPage("c", "/c.txt").Ticked = true;
        // A site with no pages, which the run does not name.
        addTextSite(catalogue, "No pages", "none.example");
        tProxySite& second = addTextSite(catalogue, "Second", "two.example");
        second.addPage("d", "/d.txt");
        web.Replies["one.example/a.txt"] = received("200", "10.0.0.1:80\n");
        web.Replies["one.example/c.txt"] = received("200", "10.0.0.1:80\n");
    }

    SiteCatalogue catalogue;
    ResultList results;
    FakeWeb web;
    Recorder recorder;
};

TEST_F(RunGrabTest, WalksTickedPagesInOrderAndNamesEverySiteWithPages) {
    EXPECT_TRUE(RunGrab(catalogue, results, web.fetch(), recorder));
    // Each page reports its start, entry count and finished status in that order; Second is named
    // even though none of its pages is ticked.
    EXPECT_EQ(recorder.Events, (std::vector<std::string>{
                                   "site First",
                                   "page one.example/a.txt",
                                   "count 1",
                                   "a: ok",
                                   "page one.example/c.txt",
                                   "count 1",
                                   "c: ok",
                                   "site Second",
                               }));
    EXPECT_EQ(catalogue.site(0).Pages[1].Status, StatusOk) << "an unticked page keeps its status";
    // Index 2 is Second, as the empty site sits at index 1.
    EXPECT_EQ(catalogue.site(2).Pages[0].Status, "");
}

TEST_F(RunGrabTest, StopsAtEitherPointWithoutFetchingFurther) {
    struct Case {
        const char* StopAt;
        std::size_t Fetched;
    };
    // Stopping at First fetches nothing, stopping as page c starts leaves only a fetched, and
    // stopping at Second comes after both First pages.
    const Case cases[] = {{"site First", 0}, {"page one.example/c.txt", 1}, {"site Second", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.StopAt);
        web.Fetched.clear();
        recorder.Events.clear();
        recorder.StopAt = c.StopAt;
        // RunGrab returns false once stopped, and StopAt being the last event shows nothing was
        // reported after the stop.
        EXPECT_FALSE(RunGrab(catalogue, results, web.fetch(), recorder));
        EXPECT_EQ(web.Fetched.size(), c.Fetched);
        EXPECT_EQ(recorder.Events.back(), c.StopAt);
    }
}

} // namespace
} // namespace kestrel
