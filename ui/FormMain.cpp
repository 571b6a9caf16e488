#include "FormMain.h"

#include "AboutTexts.h"

#include "platform/ErrorBox.h"
#include "platform/FileVersion.h"
#include "platform/Shell.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>
#include <cstdlib>
#include <ctime>

namespace kestrel {

TFormMain::TFormMain(SiteListLoader loadSiteList, QWidget* parent)
    : QWidget(parent), m_loadSiteList(std::move(loadSiteList)),
      m_siteTree(new SiteTreeModel(*this, {QStringLiteral("Name"), QStringLiteral("Info")}, this)) {
    ui.setupUi(this, m_siteTree);
    connectHandlers();
    platform::runGuarded([this] { FormCreate(); });
}

TFormMain::~TFormMain() {
    FormClose();
}

void TFormMain::connectHandlers() {
    connect(ui.btnExit, &QPushButton::clicked, this, platform::guarded([this] { btnExitClick(); }));
    ui.VSTSites->viewport()->installEventFilter(this);
    ui.TabSheet1->installEventFilter(this);
    ui.TabSheet2->installEventFilter(this);
}

// Start-up: an error raised by a step ends it there, and the steps after it
// are skipped, leaving the window with what was done so far.
void TFormMain::FormCreate() {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    m_siteCatalogue = std::make_unique<SiteCatalogue>();
    if (m_loadSiteList)
        m_loadSiteList(*m_siteCatalogue, m_listUpdateDate);
    m_siteTree->setRootNodeCount(m_siteCatalogue->count());
    ui.LabelVersion->setText(versionText(platform::executableVersion()));
    ui.LabelListUpdate->setText(dateTimeText(m_listUpdateDate, QLocale()));
    layoutTabSheets();
}

void TFormMain::FormClose() {
    // The tree's node records point into the catalogue, so they go first.
    m_siteTree->setRootNodeCount(0);
    m_siteCatalogue.reset();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TFormMain::btnExitClick() {
    close();
}

void TFormMain::layoutTabSheets() {
    ui.applyTabSheetGeometry(kestrel::layoutTabSheets(ui.tabSheetGeometry()));
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && (watched == ui.TabSheet1 || watched == ui.TabSheet2))
        layoutTabSheets();
    if (event->type() == QEvent::MouseButtonPress && watched == ui.VSTSites->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        QPoint at = mouse->position().toPoint();
        platform::runGuarded(
            [&] { VSTSitesMouseDown(mouse->button(), mouse->modifiers(), at.x(), at.y()); });
    }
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
        text = column == 0 ? page.Name : page.Status;
    } else if (column == 0) {
        text = site.Name;
    } else {
        text = site.pageCount() > 0 ? "pages: " + std::to_string(site.pageCount()) : std::string();
    }
}

// A page's box is its tick. A site's box only passes its state on to the page
// nodes that exist, that is, of a site that has been expanded.
void TFormMain::VSTSitesChecked(SiteTreeNode& node) {
    const bool ticked = node.CheckState == Qt::Checked;
    tProxySite& site = *node.Data.Site;
    if (node.Data.IsPage) {
        site.Pages.at(static_cast<std::size_t>(node.Data.Index)).Ticked = ticked;
        return;
    }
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
    platform::shellExecute({"open", "http://" + address, "", "", platform::SW_SHOW});
}

} // namespace kestrel
