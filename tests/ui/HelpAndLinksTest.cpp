/*
 * Checks that the help button runs the help viewer on the help file in the program's folder, and
 * that the about tab's two labels open the maker's site through the shell. It also checks that
 * help command lines and the configured host are well formed. The fixture shows a main window
 * whose loader fills nothing, and tests reach its controls by object name. Recorders made inside a
 * test collect the command lines and shell requests that the clicks produce.
 */
#include "support/Recorders.h"

#include "ui/FormMain.h"
#include "ui/HelpCommand.h"
#include "ui/MakerSite.h"

#include "platform/CommandLine.h"
#include "platform/ExecutableFolder.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrel {
namespace {

// The window with an empty catalogue, shown off screen.
class HelpAndLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    // Looks a control up by object name and dereferences it, so a name that does not match the
    // form's own object names gives a null pointer, not a test failure.
    template <class T> T& control(const char* name) { return *form.findChild<T*>(name); }
    // Only a label on the tab in front can be clicked.
    QLabel& aboutLabel(const char* name) {
        control<QTabWidget>("PageControl1").setCurrentWidget(&control<QWidget>("TabSheet4"));
        return control<QLabel>(name);
    }

    TFormMain form{[](SiteCatalogue&, TDateTime&) {}};
};

TEST_F(HelpAndLinksTest, HelpOpensTheHelpFileBesideTheProgramInTheViewer) {
    // The runner must exist before the click, because only commands made while it is in scope are
    // recorded.
    test::RecordingCommandLineRunner runner;
    QTest::mouseClick(&control<QPushButton>("btnHelp"), Qt::LeftButton);
    EXPECT_EQ(
        runner.CommandLines,
        std::vector<std::string>{"hh.exe \"" + platform::executableFolder() + "Kestrel.html\""});
    // The help viewer is shown with SW_SHOWNORMAL, while the about links use SW_SHOW.
    EXPECT_EQ(runner.ShowCommands, std::vector<int>{platform::SW_SHOWNORMAL});
}

// The folder is the file system's (UTF-8); the command line is in the
// program's code page, and its path comes back whole, blanks and all.
TEST(HelpCommand, QuotesTheHelpFilesPath) {
    struct Case {
        std::string Folder;
        std::string CommandLine;
        std::string Path;
    };
    // Each case gives a folder, the expected command line in the program's code page, and the path
    // that splitting gives back; the third folder is UTF-8 in the source but expected as
    // single-byte code page text.
    const Case cases[] = {
        {"/opt/kestrel/", R"(hh.exe "/opt/kestrel/Kestrel.html")", "/opt/kestrel/Kestrel.html"},
        {"/home/me/Kestrel app/", R"(hh.exe "/home/me/Kestrel app/Kestrel.html")",
         "/home/me/Kestrel app/Kestrel.html"},
        {"/opt/Программы/", "hh.exe \"/opt/\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB/Kestrel.html\"",
         "/opt/\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xFB/Kestrel.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Folder);
        EXPECT_EQ(helpCommandLine(c.Folder), c.CommandLine);
        // Splitting must give exactly two arguments, so the quotes have to keep a path with
        // blanks, as in the second case, in one piece.
        EXPECT_EQ(platform::splitCommandLine(helpCommandLine(c.Folder)),
                  (std::vector<std::string>{"hh.exe", c.Path}));
    }
}

TEST_F(HelpAndLinksTest, TheAboutLinksOpenTheMakersSiteInTheBrowser) {
    // Both expected addresses start from the bare host with a trailing slash; only the query after
    // it differs.
    const std::string site = std::string("http://") + MakerHost + "/";
    struct Case {
        const char* Label;
        std::string Address;
    };
    // The queries end in "_1" because makerSiteAddress appends a "1" to the query it is given, as
    // the last test shows.
    const Case cases[] = {
        {"LabelCorvane", site + "?LinkID=FromKestrel_1"},
        {"LabelGotoSite", site + "?product=ks&LinkID=FromKestrel_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        // A fresh shell recorder for each label keeps the request count per label.
        test::RecordingShell shell;
        QLabel& label = aboutLabel(c.Label);
        // A right click comes first to show that it sends nothing; the left click that follows
        // must then send exactly one request.
        QTest::mouseClick(&label, Qt::RightButton);
        EXPECT_TRUE(shell.Requests.empty()) << "only the left button clicks";
        QTest::mouseClick(&label, Qt::LeftButton);
        ASSERT_EQ(shell.Requests.size(), 1u);
        const platform::ShellRequest& request = shell.Requests[0];
        EXPECT_EQ(request.Verb, "open");
        EXPECT_EQ(request.File, c.Address);
        EXPECT_EQ(request.Parameters, "");
        EXPECT_EQ(request.Directory, "");
        EXPECT_EQ(request.ShowCommand, platform::SW_SHOW);
        // The tooltip holds only the host, not the full address with its query.
        EXPECT_EQ(label.toolTip(), QString::fromUtf8(MakerHost));
    }
}

// The host is a build setting: whatever it is, it makes a web address's host.
TEST(MakerSite, TheHostIsABareHostName) {
    const std::string host = MakerHost;
    ASSERT_FALSE(host.empty());
    EXPECT_EQ(host.find_first_of("/?#@\" "), std::string::npos) << host;
    EXPECT_EQ(makerSiteAddress("?a=b_"), "http://" + host + "/?a=b_1");
}

} // namespace
} // namespace kestrel
