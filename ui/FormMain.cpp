#include "FormMain.h"

#include "AboutTexts.h"
#include "CompanionChecker.h"
#include "HelpCommand.h"
#include "MakerSite.h"
#include "UiMessages.h"

#include "grab/GrabMessages.h"
#include "grab/PageAddress.h"
#include "grab/PageFetcher.h"
#include "grab/ResultFile.h"
#include "grab/ResultWorkbook.h"
#include "grab/SiteList.h"
#include "grab/SiteListUpdate.h"
#include "platform/AnsiText.h"
#include "platform/ErrorBox.h"
#include "platform/FileVersion.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/Shell.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <ctime>

namespace kestrel {

TFormMain::TFormMain(SiteListLoader loadSiteList, QWidget* parent)
    : QWidget(parent),
      m_loadSiteList(
          loadSiteList
              ? std::move(loadSiteList)
              : [this](SiteCatalogue& catalogue,
                       TDateTime&
                           updateDate) { loadSiteListFromProgramFolder(catalogue, updateDate); }),
      m_siteTree(new SiteTreeModel(*this, {QStringLiteral("Name"), QStringLiteral("Info")}, this)),
      m_resultModel(new ResultListModel(m_results, this)) {
    ui.setupUi(this, m_siteTree, m_resultModel);
    connectHandlers();
    platform::runGuarded([this] { FormCreate(); });
}

// The tab and focus signals fire while QWidget tears the window down, when
// this object's own part is already gone: they are cut first.
TFormMain::~TFormMain() {
    QApplication::instance()->disconnect(this);
    ui.PageControl1->disconnect(this);
    FormClose();
}

void TFormMain::connectHandlers() {
    connect(ui.btnStart, &QPushButton::clicked, this,
            platform::guarded([this] { btnStartClick(); }));
    connect(ui.btnCancelGrab, &QPushButton::clicked, this,
            platform::guarded([this] { btnCancelGrabClick(); }));
    connect(ui.btnExit, &QPushButton::clicked, this, platform::guarded([this] { btnExitClick(); }));
    connect(ui.btnClearList, &QPushButton::clicked, this,
            platform::guarded([this] { btnClearListClick(); }));
    connect(ui.RBtnSaveText, &QRadioButton::clicked, this,
            platform::guarded([this] { RBtnSaveTextClick(); }));
    connect(ui.RBtnSaveExcel, &QRadioButton::clicked, this,
            platform::guarded([this] { RBtnSaveExcelClick(); }));
    connect(ui.EditFileName, &QLineEdit::textChanged, this,
            platform::guarded([this] { EditFileNameChange(); }));
    connect(ui.btnSelectFile, &QPushButton::clicked, this,
            platform::guarded([this] { btnSelectFileClick(); }));
    connect(ui.btnSaveList, &QPushButton::clicked, this,
            platform::guarded([this] { btnSaveListClick(); }));
    connect(ui.btnHelp, &QPushButton::clicked, this, platform::guarded([this] { btnHelpClick(); }));
    connect(ui.btnListUpdate, &QPushButton::clicked, this,
            platform::guarded([this] { btnListUpdateClick(); }));
    connect(ui.btnPeregrine, &QPushButton::clicked, this,
            platform::guarded([this] { btnPeregrineClick(); }));
    ui.VSTSites->viewport()->installEventFilter(this);
    ui.TabSheet1->installEventFilter(this);
    ui.TabSheet2->installEventFilter(this);
    watchSettingsTab();
    watchMakerLinks();
}

// The Settings tab is entered and left by the keyboard focus moving into or
// out of it, or by another tab being brought up; either way counts once the
// window is up.
void TFormMain::watchSettingsTab() {
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { settingsFocusMoved(old, now); });
    connect(ui.PageControl1, &QTabWidget::currentChanged, this,
            [this, previous = ui.PageControl1->currentIndex()](int current) mutable {
                int settings = ui.PageControl1->indexOf(ui.TabSheet3);
                if (previous == settings && current != settings)
                    platform::runGuarded([this] { TabSheet3Exit(); });
                else if (previous != settings && current == settings)
                    platform::runGuarded([this] { TabSheet3Enter(); });
                previous = current;
            });
}

// Only a move between two widgets of this window counts. Focus leaving it
// (another program or window activated, the window closing) and coming back
// finds the tab as it was left: entering would copy the settings over edits
// not yet taken.
void TFormMain::settingsFocusMoved(QWidget* old, QWidget* now) {
    if (m_closed || !isAncestorOf(old) || !isAncestorOf(now))
        return;
    bool wasInside = ui.TabSheet3->isAncestorOf(old);
    bool isInside = ui.TabSheet3->isAncestorOf(now);
    if (wasInside && !isInside)
        platform::runGuarded([this] { TabSheet3Exit(); });
    else if (!wasInside && isInside)
        platform::runGuarded([this] { TabSheet3Enter(); });
}

// A label has no click of its own: the window watches it for one.
void TFormMain::watchMakerLinks() {
    for (QLabel* link : {ui.LabelCorvane, ui.LabelGotoSite}) {
        link->setToolTip(QString::fromUtf8(MakerHost));
        link->installEventFilter(this);
    }
}

// Start-up: an error raised by a step ends it there, and the steps after it
// are skipped, leaving the window with what was done so far.
void TFormMain::FormCreate() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    reportStoreOutcome(LoadSettings(m_settings));
    if (!m_settings.StoreProblem.empty())
        platform::showMessage(StoreProblemCaption, m_settings.StoreProblem + StoreProblemAdvice);
    TabSheet3Enter();
    m_siteCatalogue = std::make_unique<SiteCatalogue>();
    m_loadSiteList(*m_siteCatalogue, m_listUpdateDate);
    m_siteTree->setRootNodeCount(m_siteCatalogue->count());
    ui.LabelVersion->setText(versionText(platform::executableVersion()));
    ui.LabelListUpdate->setText(dateTimeText(m_listUpdateDate, QLocale()));
    layoutTabSheets();
}

void TFormMain::loadSiteListFromProgramFolder(SiteCatalogue& catalogue, TDateTime& updateDate) {
    if (LoadSiteList(SiteListPath(m_settings), catalogue, updateDate) ==
        SiteListLoad::ForNewerProgram)
        platform::showMessage(NewerSiteListCaption, NewerSiteListMessage);
}

void TFormMain::TabSheet3Enter() {
    const ProxySettings& proxy = m_settings.Proxy;
    QRadioButton* kinds[] = {ui.RButtonProxyNone, ui.RButtonProxySocks4, ui.RButtonProxySocks4A,
                             ui.RButtonProxySocks5, ui.RButtonProxyHTTP};
    if (proxy.Kind >= ProxyNone && proxy.Kind <= ProxyHttp)
        kinds[proxy.Kind]->setChecked(true);
    ui.EditProxyServer->setText(platform::fromAnsi(proxy.Server));
    ui.EditProxyPort->setText(QString::number(proxy.Port));
    ui.EditProxyUsername->setText(platform::fromAnsi(proxy.UserName));
    ui.EditProxyPassword->setText(platform::fromAnsi(proxy.Password));
    ui.EditGrabConnections->setValue(GrabConnectionsFor(m_settings.GrabConnections));
}

namespace {

// The port field as a signed 32-bit decimal number, 0 for anything else.
std::int32_t portNumber(const QString& text) {
    bool ok = false;
    int port = text.toInt(&ok, 10);
    return ok ? port : 0;
}

} // namespace

void TFormMain::TabSheet3Exit() {
    ProxySettings& proxy = m_settings.Proxy;
    const std::pair<QRadioButton*, ProxyKind> kinds[] = {{ui.RButtonProxyNone, ProxyNone},
                                                         {ui.RButtonProxySocks4, ProxySocks4},
                                                         {ui.RButtonProxySocks4A, ProxySocks4A},
                                                         {ui.RButtonProxySocks5, ProxySocks5},
                                                         {ui.RButtonProxyHTTP, ProxyHttp}};
    for (const auto& [button, kind] : kinds)
        if (button->isChecked())
            proxy.Kind = kind;
    proxy.Server = platform::toAnsi(ui.EditProxyServer->text());
    proxy.Port = portNumber(ui.EditProxyPort->text());
    proxy.UserName = platform::toAnsi(ui.EditProxyUsername->text());
    proxy.Password = platform::toAnsi(ui.EditProxyPassword->text());
    m_settings.GrabConnections = ui.EditGrabConnections->value();
    reportStoreOutcome(SaveSettings(m_settings));
}

// The store is the user's to mend, and saying so on every leaving of the tab
// would only nag: one box per window.
void TFormMain::reportStoreOutcome(StoreOutcome outcome) {
    if (outcome == StoreOutcome::Stored || m_storeProblemShown)
        return;
    m_storeProblemShown = true;
    QString folder = QString::fromStdString(platform::registryFolder().string());
    platform::showMessage(StoreNotWritableCaption,
                          QString::fromUtf8(StoreNotWritableText).arg(folder).toStdString());
}

// Fetches go through the proxy as the Settings tab last left it: the store
// may be unable to hold it, and another window may save its own there. The
// fetch holds its own copy, as a run's workers call it while the tab may
// change.
PageFetch TFormMain::pageFetch() const {
    return m_fetch ? m_fetch : FetchingPages(LimitsFor(m_settings.Limits), m_settings.Proxy);
}

void TFormMain::FormClose() {
    m_closed = true;
    m_waitedPage = nullptr;
    // The tree's node records point into the catalogue, so they go first.
    m_siteTree->setRootNodeCount(0);
    m_siteCatalogue.reset();
}

// A run still walking the catalogue is stopped first; the window closes once
// it has let go.
void TFormMain::closeEvent(QCloseEvent* event) {
    GrabAction action = m_grab.handle(GrabEvent::CloseAsked);
    perform(action);
    event->setAccepted(action == GrabAction::CloseNow);
}

namespace {

// The window's side of a run: the progress labels, the page waited for, and
// the window's pending messages handled at the two points where the run
// allows it and while it waits for a reply. The run stops at those points
// once the user cancelled or closed the window, or the window is gone.
class WindowGrabObserver final : public GrabObserver {
public:
    WindowGrabObserver(TFormMain& form, const FormMainDesign& ui, const GrabState& state)
        : m_form(&form), m_ui(ui), m_state(state) {}

    bool siteStarted(const tProxySite& site) override {
        m_ui.LabelGrabSite->setText(platform::fromAnsi(site.Name));
        return handleMessages();
    }
    bool pageStarted(const tProxySite&, const tProxyPage& page,
                     const std::string& address) override {
        m_ui.LabelGrabPage->setText(platform::fromAnsi(address));
        m_form->showPageWaitedFor(&page);
        return handleMessages();
    }
    bool stillWaiting() override { return handleMessages(); }
    void pageFinished(const tProxySite&, const tProxyPage&) override {
        m_form->showPageWaitedFor(nullptr);
    }
    void entriesFound(std::size_t count) override {
        m_ui.LabelGrabCount->setText(QString::number(count));
        m_form->showResults();
    }

    bool windowGone() const { return m_form.isNull(); }

private:
    bool handleMessages() {
        QCoreApplication::processEvents();
        return m_form.isNull() || m_state.stopAsked();
    }

    QPointer<TFormMain> m_form;
    const FormMainDesign& m_ui;
    const GrabState& m_state;
};

} // namespace

void TFormMain::btnStartClick() {
    if (m_siteCatalogue == nullptr || m_siteCatalogue->count() == 0)
        return;
    perform(m_grab.handle(GrabEvent::StartPressed));
}

// Only the controls go back to idle here; a run still going stops at its next
// point of handling messages.
void TFormMain::btnCancelGrabClick() {
    perform(m_grab.handle(GrabEvent::CancelPressed));
}

// What the run's transitions ask of the window, in one place.
void TFormMain::perform(GrabAction action) {
    switch (action) {
    case GrabAction::None:
    case GrabAction::WaitForRun:
        return;
    case GrabAction::BeginRun:
        runGrab();
        return;
    case GrabAction::ShowIdle:
        showGrabRunning(false);
        return;
    case GrabAction::CloseNow:
        FormClose();
        return;
    case GrabAction::ShowOutcome:
        showGrabOutcome();
        return;
    case GrabAction::ShowOutcomeThenStart:
        showGrabOutcome();
        QTimer::singleShot(0, this, platform::guarded([this] { btnStartClick(); }));
        return;
    case GrabAction::ShowOutcomeThenClose:
        showGrabOutcome();
        close();
        return;
    }
}

// A window destroyed while the run handled its messages is not touched again.
void TFormMain::runGrab() {
    showGrabRunning(true);
    WindowGrabObserver observer(*this, ui, m_grab);
    auto letGo = [&](GrabEvent event) {
        if (observer.windowGone())
            return;
        showPageWaitedFor(nullptr);
        perform(m_grab.handle(event));
    };
    try {
        RunGrab(*m_siteCatalogue, m_results, pageFetch(), observer,
                GrabConnectionsFor(m_settings.GrabConnections));
    } catch (...) {
        letGo(GrabEvent::RunFailed);
        throw;
    }
    letGo(GrabEvent::RunFinished);
}

void TFormMain::showPageWaitedFor(const tProxyPage* page) {
    m_waitedPage = page;
    ui.VSTSites->viewport()->update();
}

void TFormMain::showGrabOutcome() {
    ui.LabelResultCount->setText(QString::number(m_results.count()));
    showResults();
    ui.VSTSites->viewport()->update();
    showGrabRunning(false);
}

void TFormMain::showGrabRunning(bool running) {
    ui.PageControl1->setEnabled(!running);
    ui.PanelProgress->setVisible(running);
    ui.btnCancelGrab->setEnabled(running);
    ui.btnStart->setEnabled(!running);
}

void TFormMain::btnExitClick() {
    close();
}

void TFormMain::btnClearListClick() {
    m_results.clear();
    m_resultModel->reset();
    ui.LabelResultCount->setText(QStringLiteral("0"));
}

// Text needs a file name; the spreadsheet can be shown without one.
void TFormMain::UpdateSaveButton() {
    ui.btnSaveList->setEnabled(!ui.RBtnSaveText->isChecked() || !ui.EditFileName->text().isEmpty());
}

void TFormMain::RBtnSaveTextClick() {
    UpdateSaveButton();
}

void TFormMain::RBtnSaveExcelClick() {
    UpdateSaveButton();
}

void TFormMain::EditFileNameChange() {
    UpdateSaveButton();
}

void TFormMain::btnSelectFileClick() {
    if (std::optional<QString> chosen = SaveDialog1.execute(this))
        ui.EditFileName->setText(*chosen);
}

void TFormMain::btnSaveListClick() {
    if (ui.RBtnSaveText->isChecked())
        SaveResultListText(m_results, ui.EditFileName->text().toStdString());
    if (ui.RBtnSaveExcel->isChecked())
        SaveListToExcel();
}

void TFormMain::SaveListToExcel() {
    SaveResultListToWorkbook(m_results, platform::toAnsi(ui.EditFileName->text()));
}

void TFormMain::btnHelpClick() {
    showHelp();
}

void TFormMain::LabelCorvaneClick() {
    openMakerSite(CorvaneLinkQuery);
}

void TFormMain::LabelGotoSiteClick() {
    openMakerSite(GotoSiteLinkQuery);
}

// Without the checker, the user learns where to get it.
void TFormMain::btnPeregrineClick() {
    if (m_settings.CheckerFolder.empty())
        openMakerSite(CheckerMissingQuery);
    else
        handOverToChecker(m_results, m_settings.CheckerFolder);
}

// The fields as the tab shows them count, as they would once the tab is left:
// an update right after typing a proxy goes through that proxy.
void TFormMain::btnListUpdateClick() {
    TabSheet3Exit();
    SiteListUpdate update = UpdateSiteList(m_settings.SiteListUrl, SiteListPath(m_settings),
                                           m_listUpdateDate, pageFetch());
    if (update.Result == SiteListUpdateResult::Updated)
        reloadSiteList();
    platform::showMessage(SiteListUpdateCaption, DescribeUpdate(update));
}

// A list that fails to load leaves the tree as it was; a new one starts with
// nothing ticked and no outcomes. The result list stays.
void TFormMain::reloadSiteList() {
    auto catalogue = std::make_unique<SiteCatalogue>();
    TDateTime date = 0;
    m_loadSiteList(*catalogue, date);
    // The tree's node records point into the catalogue, so they go first.
    m_siteTree->setRootNodeCount(0);
    m_siteCatalogue = std::move(catalogue);
    m_listUpdateDate = date;
    m_siteTree->setRootNodeCount(m_siteCatalogue->count());
    ui.LabelListUpdate->setText(dateTimeText(m_listUpdateDate, QLocale()));
}

void TFormMain::layoutTabSheets() {
    ui.applyTabSheetGeometry(kestrel::layoutTabSheets(ui.tabSheetGeometry()));
}

namespace {

// A label is clicked as a button is: the left button let go over it.
bool isClickOn(const QWidget* label, const QObject* watched, const QEvent* event) {
    if (watched != label || event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint());
}

} // namespace

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == ui.TabSheet1 || watched == ui.TabSheet2))
        layoutTabSheets();
    if (event->type() == QEvent::MouseButtonPress && watched == ui.VSTSites->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = mouse->position().toPoint();
        platform::runGuarded(
            [&] { VSTSitesMouseDown(mouse->button(), mouse->modifiers(), at.x(), at.y()); });
    }
    if (isClickOn(ui.LabelCorvane, watched, event))
        platform::runGuarded([this] { LabelCorvaneClick(); });
    if (isClickOn(ui.LabelGotoSite, watched, event))
        platform::runGuarded([this] { LabelGotoSiteClick(); });
    return QWidget::eventFilter(watched, event);
}

void TFormMain::VSTSitesInitNode(SiteTreeNode* parent, SiteTreeNode& node) {
    if (parent == nullptr) {
        tProxySite& site = m_siteCatalogue->site(node.Row);
        node.Data = {&site, node.Row, false};
        node.HasChildren = site.pageCount() > 0;
    }
    node.Check = CheckType::CheckBox;
}

void TFormMain::VSTSitesInitChildren(SiteTreeNode& node) {
    tProxySite* site = node.Data.Site;
    for (int i = 0; i < site->pageCount(); ++i)
        m_siteTree->addChild(node).Data = {site, i, true};
}

void TFormMain::VSTSitesGetText(const SiteTreeNode& node, int column, std::string& text) {
    const tProxySite& site = *node.Data.Site;
    if (node.Data.IsPage) {
        const tProxyPage& page = site.Pages.at(static_cast<std::size_t>(node.Data.Index));
        if (column == 0)
            text = page.Name;
        else
            text = &page == m_waitedPage ? FetchingStatus : page.Status;
    } else if (column == 0) {
        text = site.Name;
    } else {
        text =
            site.pageCount() > 0 ? SitePagesInfo + std::to_string(site.pageCount()) : std::string();
    }
}

namespace {

std::string secondsText(std::chrono::milliseconds time) {
    return QString::number(static_cast<double>(time.count()) / 1000.0, 'f', 2).toStdString() + " s";
}

} // namespace

// A fetched page's status tells where it came from in the end, what it gave
// and how long it took: what finds a dead or slow source.
void TFormMain::VSTSitesGetHint(const SiteTreeNode& node, int column, std::string& hint) {
    if (!node.Data.IsPage || column != 1)
        return;
    const PageReport& report =
        node.Data.Site->Pages.at(static_cast<std::size_t>(node.Data.Index)).Report;
    if (!report.Fetched)
        return;
    hint = ReportFetchedFrom + report.Address + '\n' + ReportEntries +
           std::to_string(report.Entries) + ReportNewEntries + std::to_string(report.NewEntries) +
           '\n' + ReportFetchTime + secondsText(report.FetchTime);
}

// A page's box is its tick. A site's box passes its state on to every page
// of the site: its page nodes are made first if it was never expanded, since
// only a node holds a page's box.
void TFormMain::VSTSitesChecked(SiteTreeNode& node) {
    const bool ticked = node.CheckState == Qt::Checked;
    tProxySite& site = *node.Data.Site;
    if (node.Data.IsPage) {
        site.Pages.at(static_cast<std::size_t>(node.Data.Index)).Ticked = ticked;
        return;
    }
    m_siteTree->fetchMore(m_siteTree->indexOf(node));
    for (auto& child : node.Children) {
        m_siteTree->setCheckState(*child, node.CheckState);
        site.Pages.at(static_cast<std::size_t>(child->Data.Index)).Ticked = ticked;
    }
    ui.VSTSites->viewport()->update();
}

void TFormMain::VSTSitesMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers, int x, int y) {
    if (button != Qt::RightButton)
        return;
    const SiteTreeNode* node = m_siteTree->nodeAt(ui.VSTSites->indexAt(QPoint(x, y)));
    if (node == nullptr)
        return;
    const tProxySite& site = *node->Data.Site;
    std::string address =
        node->Data.IsPage
            ? site.pageAddress(site.Pages.at(static_cast<std::size_t>(node->Data.Index)))
            : site.Host;
    platform::shellExecute({"open", BrowserAddress(address), "", "", platform::SW_SHOW});
}

} // namespace kestrel
