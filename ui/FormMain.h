#pragma once

#include "FormMainDesign.h"
#include "GrabState.h"
#include "ResultListModel.h"
#include "SaveListDialog.h"
#include "SiteTreeModel.h"

#include "grab/DateTime.h"
#include "grab/GrabRun.h"
#include "grab/ResultList.h"
#include "grab/Settings.h"
#include "grab/SiteCatalogue.h"

#include <QWidget>
#include <functional>
#include <memory>

namespace kestrel {

// Fills the empty catalogue at start-up and gives the site list's update date.
using SiteListLoader = std::function<void(SiteCatalogue& catalogue, TDateTime& updateDate)>;

// The main window: the site tree, the result list, the settings and the About
// tab, with the progress panel over them. Its handlers dispatch to the engine.
class TFormMain final : public QWidget, private SiteTreeEvents {
public:
    // Creates the window and runs FormCreate. The site list comes from the
    // program folder unless a loader is given.
    explicit TFormMain(SiteListLoader loadSiteList = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    const FormMainDesign& controls() const { return ui; }
    SiteTreeModel& siteTree() { return *m_siteTree; }
    // The catalogue, or null once the window has closed.
    SiteCatalogue* siteCatalogue() { return m_siteCatalogue.get(); }
    const ProgramSettings& settings() const { return m_settings; }
    // The entries found by grabs, which ListBoxResult shows.
    ResultList& results() { return m_results; }
    // Shows the entries added to the result list since it was last shown.
    void showResults() { m_resultModel->sync(); }

    void btnStartClick();
    void btnCancelGrabClick();
    void btnExitClick();
    void btnClearListClick();
    void btnSelectFileClick();
    void btnSaveListClick();
    void btnHelpClick();
    void LabelCorvaneClick();
    void LabelGotoSiteClick();
    void btnPeregrineClick();
    void btnListUpdateClick();

    // Replaces how grab runs fetch their pages (by default the page fetcher,
    // through the proxy of the window's settings). Runs call it from worker
    // threads, several at once.
    void usePageFetch(PageFetch fetch) { m_fetch = std::move(fetch); }
    // Marks the page whose reply the run waits for in the tree; null for none.
    void showPageWaitedFor(const tProxyPage* page);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    void TabSheet3Enter();
    void TabSheet3Exit();
    void watchSettingsTab();
    void watchMakerLinks();
    void settingsFocusMoved(QWidget* old, QWidget* now);
    void reportStoreOutcome(StoreOutcome outcome);
    PageFetch pageFetch() const;
    void loadSiteListFromProgramFolder(SiteCatalogue& catalogue, TDateTime& updateDate);
    void reloadSiteList();
    void layoutTabSheets();
    void perform(GrabAction action);
    void runGrab();
    void showGrabRunning(bool running);
    void UpdateSaveButton();
    void RBtnSaveTextClick();
    void RBtnSaveExcelClick();
    void EditFileNameChange();
    void SaveListToExcel();
    void showGrabOutcome();
    void connectHandlers();

    void VSTSitesInitNode(SiteTreeNode* parent, SiteTreeNode& node) override;
    void VSTSitesInitChildren(SiteTreeNode& node) override;
    void VSTSitesGetText(const SiteTreeNode& node, int column, std::string& text) override;
    void VSTSitesGetHint(const SiteTreeNode& node, int column, std::string& hint) override;
    void VSTSitesChecked(SiteTreeNode& node) override;
    void VSTSitesMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

    SiteListLoader m_loadSiteList;
    // The window's own settings: its pages go through this proxy whatever the
    // store holds or another window saves.
    ProgramSettings m_settings;
    bool m_storeProblemShown = false;
    bool m_closed = false;
    std::unique_ptr<SiteCatalogue> m_siteCatalogue;
    TDateTime m_listUpdateDate = 0;
    ResultList m_results;
    PageFetch m_fetch;
    GrabState m_grab;
    const tProxyPage* m_waitedPage = nullptr;
    SiteTreeModel* m_siteTree;
    ResultListModel* m_resultModel;
    SaveListDialog SaveDialog1;
    FormMainDesign ui;
};

} // namespace kestrel
