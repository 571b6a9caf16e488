/*
 * Declares the main window's controls as public non-owning pointers, each null until setupUi
 * creates it, grouped by page and then the progress panel. setupUi builds them through private
 * per-page helpers in a fixed order. The two geometry methods read and set the movable controls of
 * the first two pages.
 */
#pragma once

#include "TabLayout.h"

// Forward declarations suffice because the class holds only pointers.
class QAbstractItemModel;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTreeView;
class QWidget;

namespace kestrel {

// The main window's controls with their design-time names, captions, places
// and start states; every control's object name is its field name.
class FormMainDesign {
public:
    // Call once before any field is read or either geometry method is used, since those
    // dereference the fields. The models are not taken over.
    void setupUi(QWidget* form, QAbstractItemModel* siteTreeModel,
                 QAbstractItemModel* resultListModel);

    TabSheetGeometry tabSheetGeometry() const;
    // Moves only the site-list and result-list controls; the other pages keep the places setupUi
    // gave them.
    void applyTabSheetGeometry(const TabSheetGeometry& geometry);

    // The tab widget that fills the form and owns the four sheets.
    QTabWidget* PageControl1 = nullptr;

    // The site list page: the site tree and its three buttons.
    QWidget* TabSheet1 = nullptr;
    QLabel* Label1 = nullptr;
    QTreeView* VSTSites = nullptr;
    QPushButton* btnHelp = nullptr;
    QPushButton* btnStart = nullptr;
    QPushButton* btnExit = nullptr;

    // The result list page: the list, its count, and the save group.
    QWidget* TabSheet2 = nullptr;
    QListView* ListBoxResult = nullptr;
    QLabel* LabelCnt = nullptr;
    QLabel* LabelResultCount = nullptr;
    QPushButton* btnPeregrine = nullptr;
    QPushButton* btnClearList = nullptr;
    QGroupBox* GroupBoxSaveList = nullptr;
    QRadioButton* RBtnSaveText = nullptr;
    QRadioButton* RBtnSaveExcel = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* EditFileName = nullptr;
    QPushButton* btnSelectFile = nullptr;
    QPushButton* btnSaveList = nullptr;

    // The settings page: proxy choice and login, the grab's page count, and the list update.
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RButtonProxyNone = nullptr;
    QRadioButton* RButtonProxySocks4 = nullptr;
    QRadioButton* RButtonProxySocks4A = nullptr;
    QRadioButton* RButtonProxySocks5 = nullptr;
    QRadioButton* RButtonProxyHTTP = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* EditProxyServer = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* EditProxyPort = nullptr;
    QLabel* Label18 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* EditProxyUsername = nullptr;
    QLabel* Label17 = nullptr;
    QLineEdit* EditProxyPassword = nullptr;
    QGroupBox* GroupBoxGrab = nullptr;
    QLabel* Label19 = nullptr;
    QSpinBox* EditGrabConnections = nullptr;
    QPushButton* btnListUpdate = nullptr;

    // The about page: icon, title, version, list date and the two links.
    QWidget* TabSheet4 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* LabelListUpdate = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* LabelCorvane = nullptr;
    QLabel* LabelGotoSite = nullptr;

    // A child of the form that lies over the tab widget, hidden at start.
    QFrame* PanelProgress = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* LabelGrabSite = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* LabelGrabPage = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* LabelGrabCount = nullptr;
    QPushButton* btnCancelGrab = nullptr;

private:
    void setupSiteListTab();
    void setupResultListTab(QAbstractItemModel* model);
    void setupSettingsTab();
    void setupAboutTab();
    void setupProgressPanel(QWidget* form);
    // Must run after setupSiteListTab, which creates VSTSites.
    void setupSiteTree(QAbstractItemModel* model);
};

} // namespace kestrel
