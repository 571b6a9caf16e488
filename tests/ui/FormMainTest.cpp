/*
 * Drives the main window through its widgets. FormMainTest shows a window loaded with three
 * made-up sites and checks the designed controls, the site tree whose page nodes appear on first
 * expansion, ticking that reaches the catalogue's pages, right-click opening, layout on resize,
 * the result list and exit. FormMainStartUp builds windows with other loaders, a missing version
 * or a damaged store. FormMainSettingsTest writes the store first and then opens a window, to
 * check when the Settings tab stores the proxy values, how a failing store is reported and where
 * the site list is read from.
 */
#include "support/CurrentFolder.h"
#include "support/Files.h"
#include "support/QtPrinters.h"
#include "support/Recorders.h"
#include "support/UnwritableStore.h"

#include "ui/AboutTexts.h"
#include "ui/FormMain.h"
#include "ui/UiMessages.h"

#include "grab/GrabMessages.h"
#include "grab/SiteList.h"
#include "net/Base64.h"
#include "platform/FileVersion.h"
#include "platform/Registry.h"
#include "xml/XmlMessages.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>

namespace kestrel {
namespace {

// Three sites: one with three pages, one without pages, one with a page whose
// name is Russian in windows-1251.
void loadThreeSites(SiteCatalogue& catalogue, TDateTime& updateDate) {
    // Each addPage gives a name and a path; the path is later joined to the host, as in the
    // fetched address alpha.example/list1.htm.
    auto alpha = std::make_unique<tProxySite>();
    alpha->Name = "Alpha";
    alpha->Host = "alpha.example";
    alpha->addPage("first", "/list1.htm");
    alpha->addPage("second", "/list2.htm");
    alpha->addPage("third", "/list3.htm");
    catalogue.append(std::move(alpha));

    // A site with no pages gets no expander and an empty Info column.
    auto empty = std::make_unique<tProxySite>();
    empty->Name = "Empty";
    empty->Host = "empty.example";
    catalogue.append(std::move(empty));

    auto cyrillic = std::make_unique<tProxySite>();
    cyrillic->Name = "\xD1\xEF\xE8\xF1\xEE\xEA"; // "Список"
    cyrillic->Host = "ru.example";
    cyrillic->addPage("\xC2\xF1\xE5", "?all=1"); // "Все"
    catalogue.append(std::move(cyrillic));
    // The date label shows this serial in the fixture's British locale.
    updateDate = 46000;
}

// Dates in the given locale's format for as long as it lives.
class DefaultLocale {
public:
    // m_previous is built from the default locale before this body runs, so it holds the locale to
    // put back.
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }
    DefaultLocale(const DefaultLocale&) = delete;
    DefaultLocale& operator=(const DefaultLocale&) = delete;

private:
    QLocale m_previous;
};

const QLocale British(QLocale::English, QLocale::UnitedKingdom);

// The window with three sites, shown off screen: the tree makes its page
// nodes only in a view that is laid out.
class FormMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        // The ASSERT in SetUp stops the test before it touches a window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    QTreeView& tree() { return *form.findChild<QTreeView*>("VSTSites"); }
    QAbstractItemModel& model() { return *tree().model(); }
    QModelIndex site(int row, int column = 0) { return model().index(row, column); }
    // A page index is a child row of its site's index.
    QModelIndex page(int siteRow, int row, int column = 0) {
        return model().index(row, column, site(siteRow));
    }
    QString text(const QModelIndex& index) { return index.data(Qt::DisplayRole).toString(); }
    Qt::CheckState checkState(const QModelIndex& index) {
        return static_cast<Qt::CheckState>(index.data(Qt::CheckStateRole).toInt());
    }
    void setChecked(const QModelIndex& index, bool checked) {
        // Changes the box through the model's check state role.
        model().setData(index, checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // Reads the Ticked flags from the catalogue, not from the model, so the tests see what a grab
    // uses.
    std::vector<bool> ticks(int siteIndex) {
        std::vector<bool> result;
        for (const tProxyPage& p : form.siteCatalogue()->site(siteIndex).Pages)
            result.push_back(p.Ticked);
        return result;
    }

    // Declared before form, so the locale is in force when the window writes its dates and is
    // restored only after the window is gone.
    DefaultLocale dates{British};
    TFormMain form{loadThreeSites};
};

TEST_F(FormMainTest, OpensWithTheDesignedControlsCaptionsAndStates) {
    struct Control {
        const char* name;
        const char* caption;
        bool enabled;
    };
    // Save and Cancel grab start disabled; every other button starts enabled.
    const Control buttons[] = {
        {"btnHelp", "Help", true},
        {"btnStart", "Start grab", true},
        {"btnExit", "Exit", true},
        {"btnPeregrine", "Check by Peregrine", true},
        {"btnClearList", "Clear list", true},
        {"btnSelectFile", "Select", true},
        {"btnSaveList", "Save", false},
        {"btnListUpdate", "Update site list", true},
        {"btnCancelGrab", "Cancel grab", false},
        {"RBtnSaveText", "Text file", true},
        {"RBtnSaveExcel", "MS Excel file", true},
        {"RButtonProxyNone", "Not use proxy", true},
        {"RButtonProxySocks4", "Use SOCKS 4 proxy", true},
        {"RButtonProxySocks4A", "Use SOCKS 4A proxy", true},
        {"RButtonProxySocks5", "Use SOCKS 5 proxy", true},
        {"RButtonProxyHTTP", "Use HTTP proxy", true},
    };
    for (const Control& c : buttons) {
        SCOPED_TRACE(c.name);
        auto* control = form.findChild<QAbstractButton*>(c.name);
        // The ASSERT ends the test at the first missing control rather than dereferencing null.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(), c.caption);
        EXPECT_EQ(control->isEnabled(), c.enabled);
    }
    const Control labels[] = {
        {"Label1", "Grab sites", true},
        {"LabelCnt", "Count:", true},
        {"LabelResultCount", "0", true},
        {"Label8", "File name", true},
        {"Label12", "Proxy server", true},
        {"Label13", "Port", true},
        {"Label18", "Login to proxy server:", true},
        {"Label14", "Username", true},
        {"Label17", "Password", true},
        {"Label3", "Kestrel", true},
        {"Label4", "version", true},
        {"Label7", "Site list updated:", true},
        {"LabelCorvane", "Corvane tech.", true},
        {"LabelGotoSite", "Go to program website", true},
        {"Label2", "Grab status", true},
        {"Label9", "Grab site:", true},
        {"LabelGrabSite", "", true},
        {"Label11", "Grab page:", true},
        {"LabelGrabPage", "", true},
        {"Label16", "Grab  addresses:", true},
        {"LabelGrabCount", "0", true},
    };
    for (const Control& c : labels) {
        SCOPED_TRACE(c.name);
        auto* control = form.findChild<QLabel*>(c.name);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(), c.caption);
    }
    EXPECT_EQ(form.findChild<QGroupBox*>("GroupBoxSaveList")->title(), "Save list:");
    EXPECT_EQ(form.findChild<QGroupBox*>("GroupBox1")->title(), "Proxy settings");
    EXPECT_TRUE(form.findChild<QRadioButton*>("RBtnSaveText")->isChecked());
    EXPECT_TRUE(form.findChild<QRadioButton*>("RButtonProxyNone")->isChecked());
    for (const char* edit :
         {"EditFileName", "EditProxyServer", "EditProxyUsername", "EditProxyPassword"})
        EXPECT_EQ(form.findChild<QLineEdit*>(edit)->text(), "") << edit;
    // The port field shows 0, not an empty text, when no port is stored.
    EXPECT_EQ(form.findChild<QLineEdit*>("EditProxyPort")->text(), "0");
    EXPECT_EQ(form.findChild<QLineEdit*>("EditProxyPassword")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(form.findChild<QListView*>("ListBoxResult")->model()->rowCount(), 0);
    // Image1 must carry a picture.
    EXPECT_NE(form.findChild<QLabel*>("Image1")->pixmap().isNull(), true);
}

TEST_F(FormMainTest, ShowsFourTabsOnTheSiteListWithStartFocusedAndNoProgress) {
    EXPECT_EQ(form.windowTitle(), "Kestrel");
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    ASSERT_EQ(pages->count(), 4);
    const char* captions[] = {"Site list", "Result list", "Settings", "About"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->tabText(i), captions[i]);
        // The four pages are named TabSheet1 to TabSheet4 in tab order.
        EXPECT_EQ(pages->widget(i)->objectName(), "TabSheet" + QString::number(i + 1));
    }
    EXPECT_EQ(pages->currentIndex(), 0);
    EXPECT_FALSE(form.findChild<QWidget*>("PanelProgress")->isVisible());
    // Start holds the focus once the window is shown.
    EXPECT_EQ(QApplication::focusWidget(), form.findChild<QWidget*>("btnStart"));
}

TEST_F(FormMainTest, StartUpWritesTheAboutTexts) {
    // This is the loader's serial 46000, read in the British locale the fixture sets.
    EXPECT_EQ(form.findChild<QLabel*>("LabelListUpdate")->text(), "09/12/2025");
    // Compared with versionText of whatever version the test executable has, so the test needs no
    // fixed number.
    EXPECT_EQ(form.findChild<QLabel*>("LabelVersion")->text(),
              versionText(platform::executableVersion()));
}

TEST(FormMainStartUp, AnExecutableWithoutVersionAndAnEmptyListShowEmptyTexts) {
    struct NoVersion final : platform::VersionResource {
        // With no version resource, versionText gives an empty label.
        std::optional<platform::FileVersion> read() const override { return std::nullopt; }
    } noVersion;
    // The override replaces the real resource reader while it is in scope.
    platform::Replaceable<platform::VersionResource>::Override use(noVersion);
    DefaultLocale dates(British);
    TFormMain form([](SiteCatalogue&, TDateTime&) {});
    EXPECT_EQ(form.findChild<QLabel*>("LabelVersion")->text(), "");
    // A loader that sets no date leaves serial 0, which is day zero of the count.
    EXPECT_EQ(form.findChild<QLabel*>("LabelListUpdate")->text(), "30/12/1899");
    EXPECT_EQ(form.findChild<QTreeView*>("VSTSites")->model()->rowCount(), 0);
}

// A damaged store is told at start, naming the kept copy, so that a proxy it
// lost is not taken for none without a word.
TEST(FormMainStartUp, ADamagedStoreIsToldNamingItsKeptCopy) {
    const std::filesystem::path store = std::getenv("KESTREL_REGISTRY_DIR");
    std::filesystem::create_directories(store);
    // Writes a registry export header followed by bytes no entry can hold, so reading the store
    // fails.
    test::writeFile(store / "HKEY_CURRENT_USER.reg",
                    "Windows Registry Editor Version 5.00\n\n\x01\x02\xFF garbage\n");
    test::RecordingMessageBox messages;
    TFormMain form([](SiteCatalogue&, TDateTime&) {});
    ASSERT_EQ(messages.Messages.size(), 1u);
    const std::string& shown = messages.Messages[0];
    // rfind at position 0 returning 0 means the text starts with the caption and the damage text.
    EXPECT_EQ(shown.rfind(std::string(StoreProblemCaption) + ": " + StoreDamagedText, 0), 0u)
        << shown;
    // The kept copy is named after the store file plus .damaged- and a varying tail, so only that
    // prefix is looked for.
    EXPECT_NE(shown.find((store / "HKEY_CURRENT_USER.reg.damaged-").string()), std::string::npos);
    EXPECT_TRUE(shown.ends_with(StoreProblemAdvice));
}

TEST(FormMainStartUp, TheListDateHasTheUsersFormatWithTheYearInFourDigits) {
    auto shown = [](const QLocale& locale, TDateTime date) {
        DefaultLocale use(locale);
        // The label text is copied out before the window and the locale are destroyed at the end
        // of the lambda.
        TFormMain form([date](SiteCatalogue&, TDateTime& updateDate) { updateDate = date; });
        return form.findChild<QLabel*>("LabelListUpdate")->text();
    };
    const QLocale american(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(shown(american, 45413), "5/1/2024");
    EXPECT_EQ(shown(american, 0), "12/30/1899");
    // The same serial 45413 gives month first in American order and a padded day first in German.
    EXPECT_EQ(shown(german, 45413), "01.05.2024");
    EXPECT_EQ(shown(german, 0), "30.12.1899");
}

TEST(FormMainStartUp, AFailedSiteListIsShownAndTheRestOfStartUpSkipped) {
    test::RecordingErrorReporter reporter;
    TFormMain form([](SiteCatalogue& catalogue, TDateTime&) {
        // The site appended before the throw must not reach the tree.
        catalogue.append(std::make_unique<tProxySite>());
        throw std::runtime_error("Файл kestrel.xml не найден");
    });
    // The exception's text is reported once, as it stands.
    EXPECT_EQ(reporter.Messages, QStringList({"Файл kestrel.xml не найден"}));
    EXPECT_EQ(form.findChild<QTreeView*>("VSTSites")->model()->rowCount(), 0);
    // An empty version label shows that start-up stopped at the failed list.
    EXPECT_EQ(form.findChild<QLabel*>("LabelVersion")->text(), "");
    // The window still works: its tabs can be changed and it closes.
    form.show();
    form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(3);
    EXPECT_TRUE(form.close());
}

TEST_F(FormMainTest, TheTreeListsSitesWithTheirPageCounts) {
    ASSERT_EQ(model().rowCount(), 3);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal).toString(), "Name");
    EXPECT_EQ(model().headerData(1, Qt::Horizontal).toString(), "Info");
    struct Row {
        QString name;
        QString info;
        bool expandable;
    };
    // Info is SitePagesInfo plus the page count. A site without pages has neither Info nor
    // children.
    const Row rows[] = {{"Alpha", SitePagesInfo + QString::number(3), true},
                        {"Empty", "", false},
                        {"Список", SitePagesInfo + QString::number(1), true}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(text(site(i)), rows[i].name);
        EXPECT_EQ(text(site(i, 1)), rows[i].info);
        // hasChildren is already true for a site whose page nodes are not made yet.
        EXPECT_EQ(model().hasChildren(site(i)), rows[i].expandable);
        EXPECT_EQ(checkState(site(i)), Qt::Unchecked);
    }
}

TEST_F(FormMainTest, PageNodesAreMadeWhenTheirSiteIsFirstExpanded) {
    // No page rows exist before the first expansion.
    EXPECT_EQ(model().rowCount(site(0)), 0);
    tree().expand(site(0));
    ASSERT_EQ(model().rowCount(site(0)), 3);
    EXPECT_EQ(text(page(0, 1)), "second");
    EXPECT_EQ(text(page(0, 1, 1)), "");
    EXPECT_EQ(checkState(page(0, 1)), Qt::Unchecked);

    tree().collapse(site(0));
    tree().expand(site(0));
    // Expanding again must not add the pages a second time.
    EXPECT_EQ(model().rowCount(site(0)), 3);

    tree().expand(site(2));
    EXPECT_EQ(text(page(2, 0)), "Все");
    // The site without pages stays empty even after its neighbours were expanded.
    EXPECT_EQ(model().rowCount(site(1)), 0);
}

// A site's box reaches every page of the site, whether or not it was ever
// expanded, so a grab then fetches them all; a page's own box leaves the
// site's box as it is.
TEST_F(FormMainTest, TickingASiteTicksAndUnticksAllItsPages) {
    setChecked(site(0), true);
    // The site was never expanded, yet all three of its pages are ticked; the other sites are
    // untouched.
    EXPECT_EQ(ticks(0), std::vector<bool>({true, true, true}));
    EXPECT_EQ(ticks(2), std::vector<bool>({false}));
    // Pages are fetched several at once, in no order of their own.
    std::mutex fetching;
    std::set<std::string> fetched;
    // Replaces the network with a recorder. The mutex is needed because fetches overlap, and a set
    // compares them without regard to order.
    form.usePageFetch([&](std::string_view address) {
        std::lock_guard lock(fetching);
        fetched.emplace(address);
        return PageReply{};
    });
    // The set is checked as soon as click returns, so the grab must have ended by then.
    form.findChild<QAbstractButton*>("btnStart")->click();
    // Each address is host plus path with no scheme, and only ticked pages are fetched.
    EXPECT_EQ(fetched, std::set<std::string>({"alpha.example/list1.htm", "alpha.example/list2.htm",
                                              "alpha.example/list3.htm"}));

    tree().expand(site(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(checkState(page(0, i)), Qt::Checked);
    setChecked(page(0, 1), false);
    EXPECT_EQ(ticks(0), std::vector<bool>({true, false, true}));
    // Unticking one page leaves the site's box checked, with no partial state.
    EXPECT_EQ(checkState(site(0)), Qt::Checked);
    setChecked(site(0), false);
    EXPECT_EQ(ticks(0), std::vector<bool>({false, false, false}));
    // Unticking the site clears the boxes of the page nodes made by the expansion.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(checkState(page(0, i)), Qt::Unchecked);

    // Unticking a site never expanded clears pages ticked by other means.
    form.siteCatalogue()->site(2).Pages.at(0).Ticked = true;
    setChecked(site(2), false);
    EXPECT_EQ(ticks(2), std::vector<bool>({false}));
    setChecked(site(1), true);
    // Ticking a site without pages changes nothing and must not fail.
    EXPECT_TRUE(ticks(1).empty());
}

TEST_F(FormMainTest, TheSpaceKeyTicksThePageUnderTheCursor) {
    tree().expand(site(0));
    tree().setCurrentIndex(page(0, 2));
    // Space toggles the current page's tick; pressing it again takes the tick back.
    QTest::keyClick(&tree(), Qt::Key_Space);
    EXPECT_EQ(ticks(0), std::vector<bool>({false, false, true}));
    QTest::keyClick(&tree(), Qt::Key_Space);
    EXPECT_EQ(ticks(0), std::vector<bool>({false, false, false}));
}

TEST_F(FormMainTest, APagesInfoIsItsLatestStatusWhateverItsTick) {
    tree().expand(site(0));
    // Status is changed on the catalogue directly, and the model shows it the next time the Info
    // column is read.
    tProxyPage& second = form.siteCatalogue()->site(0).Pages[1];
    second.Status = "Error 404";
    EXPECT_EQ(text(page(0, 1, 1)), "Error 404");
    setChecked(page(0, 1), true);
    setChecked(page(0, 1), false);
    // Ticking and unticking the page must not overwrite the status shown.
    EXPECT_EQ(text(page(0, 1, 1)), "Error 404");
}

TEST_F(FormMainTest, ARightClickOpensTheNodesAddressInTheBrowser) {
    test::RecordingShell shell;
    tree().expand(site(0));
    tree().expand(site(2));
    auto rightClick = [&](const QModelIndex& index) {
        // Right-clicks the middle of the node's cell, in viewport coordinates.
        QTest::mouseClick(tree().viewport(), Qt::RightButton, {},
                          tree().visualRect(index).center());
    };
    rightClick(page(0, 1));
    rightClick(site(0));
    rightClick(page(2, 0));
    // A left click opens nothing, even on a site.
    QTest::mouseClick(tree().viewport(), Qt::LeftButton, {}, tree().visualRect(site(1)).center());
    // A right click below the last row hits no node and opens nothing.
    QTest::mouseClick(tree().viewport(), Qt::RightButton, {},
                      QPoint(10, tree().viewport()->height() - 5));

    // Only the three right-clicks on nodes produce requests.
    ASSERT_EQ(shell.Requests.size(), 3u);
    EXPECT_EQ(shell.Requests[0].File, "http://alpha.example/list2.htm");
    EXPECT_EQ(shell.Requests[1].File, "http://alpha.example");
    EXPECT_EQ(shell.Requests[2].File, "http://ru.example?all=1");
    for (const platform::ShellRequest& request : shell.Requests) {
        EXPECT_EQ(request.Verb, "open");
        EXPECT_EQ(request.Parameters, "");
        EXPECT_EQ(request.Directory, "");
        // Every request opens a plain address, shown, with no parameters and no folder.
        EXPECT_EQ(request.ShowCommand, platform::SW_SHOW);
    }
}

// A host that names its scheme is opened as written: an https:// site must not
// become "http://https://...".
TEST_F(FormMainTest, ARightClickKeepsTheSchemeAnAddressNames) {
    test::RecordingShell shell;
    // The scheme is written in capitals, so it must be recognised whatever its case.
    form.siteCatalogue()->site(0).Host = "HTTPS://alpha.example";
    tree().expand(site(0));
    QTest::mouseClick(tree().viewport(), Qt::RightButton, {},
                      tree().visualRect(page(0, 1)).center());
    ASSERT_EQ(shell.Requests.size(), 1u);
    EXPECT_EQ(shell.Requests[0].File, "HTTPS://alpha.example/list2.htm");
}

TEST_F(FormMainTest, ResizingFitsTheTreeAndTheResultListToTheTabs) {
    // A larger, a smaller and a middle size, in that order, so the layout is checked both growing
    // and shrinking.
    for (QSize size : {QSize(900, 760), QSize(480, 420), QSize(622, 600)}) {
        SCOPED_TRACE(size.width());
        form.resize(size);
        // Lets the resize events reach the tabs before their sizes are read.
        QCoreApplication::processEvents();
        auto* sheet1 = form.findChild<QWidget*>("TabSheet1");
        auto* sheet2 = form.findChild<QWidget*>("TabSheet2");
        // The tree keeps a 20 pixel margin, and Exit sits 16 pixels from the right edge and 8
        // above the bottom.
        EXPECT_EQ(tree().width(), sheet1->width() - 20);
        auto* exit = form.findChild<QWidget*>("btnExit");
        EXPECT_EQ(exit->x(), sheet1->width() - exit->width() - 16);
        EXPECT_EQ(exit->geometry().bottom() + 1, sheet1->height() - 8);
        auto* list = form.findChild<QWidget*>("ListBoxResult");
        auto* group = form.findChild<QWidget*>("GroupBoxSaveList");
        EXPECT_EQ(list->width(), sheet2->width() - 20);
        // Measured against the first sheet, as the tab widget gives all its pages one size.
        EXPECT_EQ(group->geometry().bottom() + 1, sheet1->height() - 10);
    }
}

TEST_F(FormMainTest, TheResultListShowsTheEnginesEntriesAndClearListEmptiesBoth) {
    QAbstractItemModel& shown = *form.findChild<QListView*>("ListBoxResult")->model();
    form.results().AddResult("1.2.3.4:80");
    form.results().AddResult("\xEF\xF0\xEE\xEA\xF1\xE8.example:3128");
    // The duplicate is dropped, so three adds make two rows.
    form.results().AddResult("1.2.3.4:80");
    form.showResults();
    ASSERT_EQ(shown.rowCount(), 2);
    // The entry added in the program's code page is shown converted to Unicode.
    EXPECT_EQ(shown.index(1, 0).data().toString(), "прокси.example:3128");
    // Set by hand so that the clear can be seen putting it back to 0.
    form.findChild<QLabel*>("LabelResultCount")->setText("2");

    QTest::mouseClick(form.findChild<QAbstractButton*>("btnClearList"), Qt::LeftButton);
    EXPECT_EQ(form.results().count(), 0u);
    EXPECT_EQ(shown.rowCount(), 0);
    EXPECT_EQ(form.findChild<QLabel*>("LabelResultCount")->text(), "0");
    // After the clear, an address seen before counts as new again, so AddResult returns true.
    EXPECT_TRUE(form.results().AddResult("1.2.3.4:80"));
    form.showResults();
    EXPECT_EQ(shown.rowCount(), 1);
}

TEST_F(FormMainTest, ExitClosesTheWindowAndFreesTheCatalogue) {
    // Expanded first so that page nodes exist when the catalogue is freed.
    tree().expand(site(0));
    QTest::mouseClick(form.findChild<QAbstractButton*>("btnExit"), Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.siteCatalogue(), nullptr);
    // The model is emptied along with the catalogue.
    EXPECT_EQ(model().rowCount(), 0);
}

} // namespace
} // namespace kestrel

namespace kestrel {
namespace {

using platform::Hive;
using platform::RegistryKey;

RegistryKey storedProgramKey() {
    // The key must open or be made, since the result is dereferenced as is.
    return *RegistryKey::openOrCreate(Hive::CurrentUser, ProgramKey);
}

// The window with the settings the store holds and an empty site list.
class FormMainSettingsTest : public ::testing::Test {
protected:
    // Kept apart from construction so a test can write the store before the window reads it.
    void open() {
        form = std::make_unique<TFormMain>([](SiteCatalogue&, TDateTime&) {});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    template <class Control> Control* control(const char* name) {
        return form->findChild<Control*>(name);
    }
    QTabWidget* pages() { return control<QTabWidget>("PageControl1"); }
    // Types into the proxy server's field on the Settings tab, as a user would.
    QLineEdit* typeProxyServer(const char* text) {
        // TabSheet3 is the Settings tab.
        pages()->setCurrentWidget(control<QWidget>("TabSheet3"));
        QLineEdit* server = control<QLineEdit>("EditProxyServer");
        // The field gets the focus first, so the key clicks land in it as typing.
        server->setFocus();
        QTest::keyClicks(server, text);
        return server;
    }

    std::unique_ptr<TFormMain> form;
};

TEST_F(FormMainSettingsTest, StartUpShowsTheStoredSettings) {
    RegistryKey key = storedProgramKey();
    key.writeInteger("ProxyType", ProxySocks5);
    key.writeString("ProxyServer", "proxy.example");
    key.writeInteger("ProxyPort", 1080);
    // Names and passwords are stored Base64-encoded in the program's code page; the field must
    // show them converted to Unicode.
    key.writeString("ProxyUserName", Base64Encode("\xC8\xE2\xE0\xED"));
    key.writeString("ProxyPassword", Base64Encode("secret"));
    open();
    EXPECT_TRUE(control<QRadioButton>("RButtonProxySocks5")->isChecked());
    EXPECT_FALSE(control<QRadioButton>("RButtonProxyNone")->isChecked());
    EXPECT_EQ(control<QLineEdit>("EditProxyServer")->text(), "proxy.example");
    EXPECT_EQ(control<QLineEdit>("EditProxyPort")->text(), "1080");
    EXPECT_EQ(control<QLineEdit>("EditProxyUsername")->text(), "Иван");
    EXPECT_EQ(control<QLineEdit>("EditProxyPassword")->text(), "secret");
    // The password is masked, one asterisk for each of its six characters.
    EXPECT_EQ(control<QLineEdit>("EditProxyPassword")->displayText(), QString(6, QLatin1Char('*')));
}

TEST_F(FormMainSettingsTest, LeavingTheTabStoresAllSixValues) {
    open();
    pages()->setCurrentWidget(control<QWidget>("TabSheet3"));
    control<QRadioButton>("RButtonProxyHTTP")->setChecked(true);
    control<QLineEdit>("EditProxyServer")->setText(" cache.example ");
    control<QLineEdit>("EditProxyPort")->setText("8080a");
    control<QLineEdit>("EditProxyUsername")->setText("Пётр");
    control<QLineEdit>("EditProxyPassword")->setText("p:w");
    // Leaving the Settings tab is what stores the fields.
    pages()->setCurrentIndex(0);

    RegistryKey key = storedProgramKey();
    EXPECT_EQ(key.readInteger("ProxyType"), ProxyHttp);
    // The server is stored as typed, with its spaces kept.
    EXPECT_EQ(key.readString("ProxyServer"), " cache.example ");
    // A port text that is not a whole number is stored as 0.
    EXPECT_EQ(key.readInteger("ProxyPort"), 0);
    // The user name is converted back to the code page before Base64.
    EXPECT_EQ(key.readString("ProxyUserName"), Base64Encode("\xCF\xB8\xF2\xF0"));
    EXPECT_EQ(key.readString("ProxyPassword"), Base64Encode("p:w"));
    // The window's own settings take the new kind too.
    EXPECT_EQ(form->settings().Proxy.Kind, ProxyHttp);
}

TEST_F(FormMainSettingsTest, AnUnknownKindTicksNothingAndLeavingStoresNone) {
    // 7 is no kind the window knows.
    storedProgramKey().writeInteger("ProxyType", 7);
    open();
    EXPECT_TRUE(control<QRadioButton>("RButtonProxyNone")->isChecked());
    // Until the tab is left, the settings keep the stored 7, though only None is ticked.
    EXPECT_EQ(form->settings().Proxy.Kind, 7);
    pages()->setCurrentWidget(control<QWidget>("TabSheet3"));
    pages()->setCurrentIndex(3);
    // Leaving for any tab, here About, stores the kind of the ticked button, which is None.
    EXPECT_EQ(storedProgramKey().readInteger("ProxyType"), ProxyNone);
}

TEST_F(FormMainSettingsTest, FocusLeavingTheTabStoresAndClosingDoesNot) {
    open();
    QLineEdit* server = typeProxyServer("typed.example");
    // Moving the focus onto the tab bar counts as leaving; processEvents delivers the focus change
    // before the store is read.
    pages()->tabBar()->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(storedProgramKey().readString("ProxyServer"), "typed.example");

    server->setFocus();
    QTest::keyClicks(server, ".unsaved");
    form->close();
    // Closing the window does not store the later typing.
    EXPECT_EQ(storedProgramKey().readString("ProxyServer"), "typed.example");
}

// Another program taking the focus and giving it back is no leaving of the tab
// and no entering: what was typed stays, and is stored once the tab is left.
TEST_F(FormMainSettingsTest, SwitchingToAnotherProgramAndBackKeepsTheEdits) {
    open();
    QLineEdit* server = typeProxyServer("typed.example");

    QWindow otherProgram;
    otherProgram.show();
    // A second top-level window takes activation, as another program would.
    otherProgram.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&otherProgram));
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    // Losing activation stored nothing.
    EXPECT_EQ(storedProgramKey().readString("ProxyServer"), "");
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Coming back gives the focus to the same field, with its text kept.
    EXPECT_EQ(QApplication::focusWidget(), server);
    EXPECT_EQ(server->text(), "typed.example");

    pages()->setCurrentIndex(0);
    EXPECT_EQ(storedProgramKey().readString("ProxyServer"), "typed.example");
}

// However often the settings fail to reach the store, each window says so
// once: at start-up when the defaults cannot be written, else on the first
// leaving of the tab.
TEST_F(FormMainSettingsTest, AStoreThatCannotBeWrittenIsSaidOncePerWindow) {
    // Made before the window so that a message at start-up would be caught too.
    test::RecordingMessageBox messages;
    open();
    auto leaveTheTabTwice = [](TFormMain& window) {
        auto* tabs = window.findChild<QTabWidget*>("PageControl1");
        for (int i = 0; i < 2; ++i) {
            tabs->setCurrentWidget(window.findChild<QWidget*>("TabSheet3"));
            tabs->setCurrentIndex(0);
        }
    };
    leaveTheTabTwice(*form);
    // A writable store says nothing, however often the tab is left.
    EXPECT_TRUE(messages.Messages.empty());

    // From here on the store's folder cannot be made, and the message names that folder.
    QString folder = QString::fromStdString(test::makeStoreUnwritable().string());
    const std::string said = std::string(StoreNotWritableCaption) + ": " +
                             QString::fromUtf8(StoreNotWritableText).arg(folder).toStdString();
    leaveTheTabTwice(*form);
    // Two failing leavings give a single message.
    EXPECT_EQ(messages.Messages, std::vector<std::string>({said}));

    // A new window made while the store is unwritable adds exactly one message of its own.
    TFormMain second([](SiteCatalogue&, TDateTime&) {});
    leaveTheTabTwice(second);
    EXPECT_EQ(messages.Messages, std::vector<std::string>({said, said}));
}

// Puts the site list in a program folder of its own, which the store names.
void installSiteList(const std::string& text) {
    std::filesystem::path folder = test::tempPath("program");
    test::writeFile(folder / "kestrel.xml", text);
    // The stored folder ends in a slash, and the list is read as kestrel.xml inside it.
    storedProgramKey().writeString("ProgramPath", folder.string() + "/");
}

TEST_F(FormMainSettingsTest, TheSiteListComesFromTheProgramFolder) {
    installSiteList("<proxysites update='2025-12-09'><proxysite name='One'/><proxysite name='Two'/>"
                    "</proxysites>");
    DefaultLocale dates(British);
    // The default constructor reads the real site list rather than using a loader.
    TFormMain window;
    EXPECT_EQ(window.findChild<QTreeView*>("VSTSites")->model()->rowCount(), 2);
    // The list's update attribute is shown in the British format.
    EXPECT_EQ(window.findChild<QLabel*>("LabelListUpdate")->text(), "09/12/2025");
}

// A build that is not installed reads the list the build put beside its
// executable, whatever the current folder holds; an installed program folder
// still wins.
TEST_F(FormMainSettingsTest, WithoutAProgramFolderTheListBesideTheExecutableIsRead) {
    SiteCatalogue shipped;
    TDateTime shippedDate = 0;
    // The shipped list is loaded directly only to learn how many sites it has.
    ASSERT_EQ(LoadSiteList(KESTREL_SHIPPED_SITE_LIST, shipped, shippedDate), SiteListLoad::Loaded);
    // The current folder moves to one holding a different list, which the window must ignore.
    test::CurrentFolder elsewhere(test::tempPath("elsewhere"));
    test::writeFile("kestrel.xml", "<proxysites update='2025-12-09'><proxysite name='Here'/>"
                                   "</proxysites>");
    test::RecordingErrorReporter errors;
    auto rows = [](TFormMain& window) {
        return window.findChild<QTreeView*>("VSTSites")->model()->rowCount();
    };
    TFormMain beside;
    // With no program folder stored, the list beside the executable gives the rows.
    EXPECT_EQ(rows(beside), shipped.count());

    installSiteList("<proxysites update='2025-12-09'><proxysite name='One'/><proxysite name='Two'/>"
                    "</proxysites>");
    TFormMain installed;
    EXPECT_EQ(rows(installed), 2);
    // Neither window may have reported an error.
    EXPECT_TRUE(errors.Messages.isEmpty()) << errors.Messages.join("\n").toStdString();
}

TEST_F(FormMainSettingsTest, ABrokenSiteListShowsItsMessageAndAnEmptyTree) {
    installSiteList("<proxysites update='2025-12-09'><proxysite>");
    test::RecordingErrorReporter errors;
    TFormMain window;
    const std::string list = (test::tempPath("program") / "kestrel.xml").string();
    // The text is 43 characters long, so column 44 is just past its end, where the parser expected
    // a "/".
    EXPECT_EQ(errors.Messages,
              QStringList({QString::fromStdString(
                  "\"" + list + "\", line 1, column 44: " + xml::expectedMessage("/"))}));
    EXPECT_EQ(window.findChild<QTreeView*>("VSTSites")->model()->rowCount(), 0);
}

TEST_F(FormMainSettingsTest, AListForANewerProgramIsSaidInAMessageBoxAndLoadsNothing) {
    installSiteList("<proxysites compatible='2' update='2025-12-09'><proxysite name='One'/>"
                    "</proxysites>");
    test::RecordingMessageBox messages;
    TFormMain window;
    // compatible='2' marks a list for a newer program, and a message box, not the error reporter,
    // says so.
    EXPECT_EQ(messages.Messages, std::vector<std::string>({std::string(NewerSiteListCaption) +
                                                           ": " + NewerSiteListMessage}));
    // Nothing of that list is loaded.
    EXPECT_EQ(window.findChild<QTreeView*>("VSTSites")->model()->rowCount(), 0);
}

} // namespace
} // namespace kestrel
