#include "grab/GrabRun.h"
#include "grab/GrabMessages.h"

#include <gtest/gtest.h>

#include <map>

namespace kestrel {
namespace {

using namespace std::string_literals;

struct Reply {
    bool Received;
    std::string Status;
    std::string Body;
};

// Serves fixed replies by address and notes what was fetched.
struct FakeWeb {
    std::map<std::string, Reply> Replies;
    std::vector<std::string> Fetched;

    PageFetch fetch() {
        return [this](std::string_view address, std::string& body, std::string& status) {
            Fetched.emplace_back(address);
            const Reply& reply = Replies.at(std::string(address));
            body = reply.Body;
            status = reply.Status;
            return reply.Received;
        };
    }
};

// Records what the run says, and stops it where told.
struct Recorder final : GrabObserver {
    std::vector<std::string> Events;
    std::string StopAt;

    bool siteStarted(const tProxySite& site) override { return note("site " + site.Name); }
    bool pageStarted(const tProxySite&, const std::string& address) override {
        return note("page " + address);
    }
    void pageFinished(const tProxySite&, const tProxyPage& page) override {
        Events.push_back(page.Name + ": " + page.Status);
    }
    void entriesFound(std::size_t count) override {
        Events.push_back("count " + std::to_string(count));
    }

private:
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
        Reply Given;
        std::string Status;
        std::size_t Entries;
    };
    const Case cases[] = {
        {{false, "", ""}, StatusNoConnect, 0},
        {{true, "200", "10.0.0.1:80\n10.0.0.2:81\n"}, StatusOk, 2},
        {{true, "200", ""}, StatusNoData, 0},
        {{true, "404", "10.0.0.1:80\n"}, StatusErrorPrefix + "404"s, 0},
        {{true, "", "10.0.0.1:80\n"}, StatusErrorPrefix, 0},
        {{true, "20", "10.0.0.1:80\n"}, StatusErrorPrefix + "20"s, 0},
        {{true, "2000", "10.0.0.1:80\n"}, StatusErrorPrefix + "2000"s, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Status);
        SiteCatalogue catalogue;
        tProxySite& site = addTextSite(catalogue, "Lists", "lists.example");
        tProxyPage& page = site.addPage("all", "/all.txt");
        FakeWeb web;
        web.Replies["lists.example/all.txt"] = c.Given;
        ResultList results;
        EXPECT_EQ(GrabPage(site, page, web.fetch(), results), c.Status);
        EXPECT_EQ(results.count(), c.Entries);
    }
}

class RunGrabTest : public ::testing::Test {
protected:
    void SetUp() override {
        tProxySite& first = addTextSite(catalogue, "First", "one.example");
        first.addPage("a", "/a.txt").Ticked = true;
        first.addPage("b", "/b.txt").Status = StatusOk;
        first.addPage("c", "/c.txt").Ticked = true;
        addTextSite(catalogue, "No pages", "none.example");
        tProxySite& second = addTextSite(catalogue, "Second", "two.example");
        second.addPage("d", "/d.txt");
        web.Replies["one.example/a.txt"] = {true, "200", "10.0.0.1:80\n"};
        web.Replies["one.example/c.txt"] = {true, "200", "10.0.0.1:80\n"};
    }

    SiteCatalogue catalogue;
    ResultList results;
    FakeWeb web;
    Recorder recorder;
};

TEST_F(RunGrabTest, WalksTickedPagesInOrderAndNamesEverySiteWithPages) {
    EXPECT_TRUE(RunGrab(catalogue, results, web.fetch(), recorder));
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
    EXPECT_EQ(catalogue.site(2).Pages[0].Status, "");
}

TEST_F(RunGrabTest, StopsAtEitherPointWithoutFetchingFurther) {
    struct Case {
        const char* StopAt;
        std::size_t Fetched;
    };
    const Case cases[] = {{"site First", 0}, {"page one.example/c.txt", 1}, {"site Second", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.StopAt);
        web.Fetched.clear();
        recorder.Events.clear();
        recorder.StopAt = c.StopAt;
        EXPECT_FALSE(RunGrab(catalogue, results, web.fetch(), recorder));
        EXPECT_EQ(web.Fetched.size(), c.Fetched);
        EXPECT_EQ(recorder.Events.back(), c.StopAt);
    }
}

} // namespace
} // namespace kestrel
