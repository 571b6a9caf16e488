/*
 * Builds the main window's widgets in code. Helpers in the anonymous namespace each create one
 * child widget, give it an object name and a fixed geometry, and set one or two more properties.
 * setupUi makes a tab widget that fills the form, adds four pages, fills each page, attaches the
 * two caller-supplied models, and lays a hidden progress panel over everything. Every control gets
 * a Qt parent (a page, group box, panel or the form), which owns and frees it, so the design's
 * fields are only non-owning pointers. tabSheetGeometry and applyTabSheetGeometry read and write
 * the places of the movable controls on the first two pages, and applying also resizes the result
 * list's grid.
 */
#include "FormMainDesign.h"

#include "ThemeIcon.h"

#include "grab/Settings.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrel {
namespace {

// Navy colours the about page's value labels; Blue colours the progress panel's values and,
// through linkLabel, the link labels.
const QColor Navy(0, 0, 128);
const QColor Blue(0, 0, 255);
// Height shared by the single-line buttons and their row labels; the save group's two buttons use
// 26 instead.
const int ButtonHeight = 27;

// Creates a Control owned by parent and names it, so it can be found by object name. It then fixes
// its rectangle (x, y, width, height) in parent's coordinates. Control needs a constructor taking
// a QWidget* parent.
template <class Control> Control* place(QWidget* parent, const char* name, QRect geometry) {
    auto* control = new Control(parent);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    return control;
}

QLabel* label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* control = place<QLabel>(parent, name, geometry);
    control->setText(text);
    // Vertical centring puts the text in the middle of a row as tall as the edit or button beside
    // it.
    control->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return control;
}

QLabel* colouredLabel(QWidget* parent, const char* name, const QString& text, QRect geometry,
                      const QColor& colour) {
    QLabel* control = label(parent, name, text, geometry);
    // Only the WindowText role of the label's own palette changes; the other roles and the font
    // stay as inherited.
    QPalette palette = control->palette();
    palette.setColor(QPalette::WindowText, colour);
    control->setPalette(palette);
    return control;
}

// Looks like a link (blue, underlined, hand cursor) but reacts to nothing by itself; a click does
// something only if a handler is connected to it.
QLabel* linkLabel(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    QLabel* control = colouredLabel(parent, name, text, geometry, Blue);
    QFont font = control->font();
    font.setUnderline(true);
    control->setFont(font);
    control->setCursor(Qt::PointingHandCursor);
    return control;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* control = place<QPushButton>(parent, name, geometry);
    control->setText(text);
    return control;
}

QPushButton* pictureButton(QWidget* parent, const char* name, const QString& text, QRect geometry,
                           const char* iconName, QStyle::StandardPixmap fallback) {
    QPushButton* control = button(parent, name, text, geometry);
    // themeIcon receives both the theme icon name and the standard pixmap passed as fallback.
    control->setIcon(themeIcon(iconName, fallback));
    return control;
}

QRadioButton* radio(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* control = place<QRadioButton>(parent, name, geometry);
    control->setText(text);
    return control;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, QRect geometry) {
    auto* control = place<QGroupBox>(parent, name, geometry);
    control->setTitle(title);
    return control;
}

QWidget* tabSheet(QTabWidget* pages, const char* name, const QString& caption) {
    // Created without a parent; addTab reparents the sheet into the tab widget, which then owns
    // it. Tabs appear in the order they are added.
    auto* sheet = new QWidget;
    sheet->setObjectName(QLatin1String(name));
    pages->addTab(sheet, caption);
    return sheet;
}

} // namespace

// The order matters: the sheets must exist before the per-page setup places controls on them,
// setupSiteTree needs VSTSites from setupSiteListTab, and the progress panel comes last so it is
// created after the tab widget and can be raised over it. The models stay the caller's: the views
// do not own them, so they must outlive the views.
void FormMainDesign::setupUi(QWidget* form, QAbstractItemModel* siteTreeModel,
                             QAbstractItemModel* resultListModel) {
    form->setObjectName(QStringLiteral("FormMain"));
    form->setWindowTitle(QStringLiteral("Kestrel"));
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(11);
    form->setFont(font);
    // 622x600 is the start size; the layout below stretches the tab widget over whatever size the
    // form gets.
    form->resize(622, 600);
    // Small enough for a laptop, large enough that the fitted controls never
    // get a negative size or cover each other.
    form->setMinimumSize(480, 420);

    PageControl1 = new QTabWidget(form);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Zero margins make the tab widget cover the form exactly. The controls inside the pages have
    // absolute positions and do not follow a resize until applyTabSheetGeometry is given new
    // rectangles.
    auto* layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl1);

    TabSheet1 = tabSheet(PageControl1, "TabSheet1", QStringLiteral("Site list"));
    TabSheet2 = tabSheet(PageControl1, "TabSheet2", QStringLiteral("Result list"));
    TabSheet3 = tabSheet(PageControl1, "TabSheet3", QStringLiteral("Settings"));
    TabSheet4 = tabSheet(PageControl1, "TabSheet4", QStringLiteral("About"));
    setupSiteListTab();
    setupSiteTree(siteTreeModel);
    setupResultListTab(resultListModel);
    setupSettingsTab();
    setupAboutTab();
    setupProgressPanel(form);
    PageControl1->setCurrentWidget(TabSheet1);
    // Focus is set last, after every widget exists, so the start button has the keyboard when the
    // window first shows.
    btnStart->setFocus();
}

void FormMainDesign::setupSiteListTab() {
    Label1 = label(TabSheet1, "Label1", QStringLiteral("Grab sites"), {8, 4, 200, 18});
    // The tree spans x 8 to 604 and y 24 to 512, which leaves 8 pixels above the button row at y
    // 520.
    VSTSites = place<QTreeView>(TabSheet1, "VSTSites", {8, 24, 596, 488});
    // Help sits at the left, Start at x 220, and Exit ends at x 596, in line with the tree's right
    // edge.
    btnHelp =
        pictureButton(TabSheet1, "btnHelp", QStringLiteral("Help"), {8, 520, 100, ButtonHeight},
                      "help-browser", QStyle::SP_DialogHelpButton);
    btnStart =
        pictureButton(TabSheet1, "btnStart", QStringLiteral("Start grab"),
                      {220, 520, 120, ButtonHeight}, "media-playback-start", QStyle::SP_MediaPlay);
    btnExit =
        pictureButton(TabSheet1, "btnExit", QStringLiteral("Exit"), {496, 520, 100, ButtonHeight},
                      "application-exit", QStyle::SP_DialogCloseButton);
}

// The header is configured after setModel because its sections come from the model's columns; the
// settings here address sections 0 and 1 only.
void FormMainDesign::setupSiteTree(QAbstractItemModel* model) {
    VSTSites->setModel(model);
    VSTSites->setRootIsDecorated(true);
    VSTSites->setExpandsOnDoubleClick(true);
    VSTSites->setSelectionBehavior(QAbstractItemView::SelectRows);
    VSTSites->setSelectionMode(QAbstractItemView::ExtendedSelection);
    VSTSites->setAllColumnsShowFocus(true);

    QHeaderView* header = VSTSites->header();
    QFont headerFont(QStringLiteral("MS Sans Serif"));
    headerFont.setPixelSize(13);
    header->setFont(headerFont);
    header->setFixedHeight(24);
    // Users can drag columns into another order.
    header->setSectionsMovable(true);
    header->setStretchLastSection(false);
    // "Name" takes whatever width the tree has beyond "Info".
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 1 starts 104 pixels wide and can be dragged; column 0 stretches, so the total always
    // fills the tree.
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(0, 339);
    header->resizeSection(1, 104);
}

void FormMainDesign::setupResultListTab(QAbstractItemModel* model) {
    // The list spans y 8 to 412, the button row starts at y 420, and the save group spans y 453 to
    // 541.
    ListBoxResult = place<QListView>(TabSheet2, "ListBoxResult", {8, 8, 596, 404});
    ListBoxResult->setModel(model);
    // Two columns of entries, filled top to bottom and then across.
    ListBoxResult->setFlow(QListView::TopToBottom);
    // With top-to-bottom flow, wrapping starts a new column once one fills. Adjust re-lays the
    // entries out when the view is resized.
    ListBoxResult->setWrapping(true);
    ListBoxResult->setResizeMode(QListView::Adjust);
    // Uniform sizes and batched layout keep large lists cheap to lay out. The grid size comes from
    // applyTabSheetGeometry.
    ListBoxResult->setUniformItemSizes(true);
    ListBoxResult->setLayoutMode(QListView::Batched);
    ListBoxResult->setSelectionMode(QAbstractItemView::ExtendedSelection);

    btnPeregrine =
        pictureButton(TabSheet2, "btnPeregrine", QStringLiteral("Check by Peregrine"),
                      {8, 420, 170, ButtonHeight}, "system-run", QStyle::SP_DialogApplyButton);
    LabelCnt = label(TabSheet2, "LabelCnt", QStringLiteral("Count:"), {200, 420, 50, ButtonHeight});
    // Starts at "0" and does not follow the model by itself; its text has to be set from outside.
    LabelResultCount =
        label(TabSheet2, "LabelResultCount", QStringLiteral("0"), {252, 420, 100, ButtonHeight});
    btnClearList =
        pictureButton(TabSheet2, "btnClearList", QStringLiteral("Clear list"),
                      {490, 420, 110, ButtonHeight}, "edit-clear", QStyle::SP_DialogResetButton);

    GroupBoxSaveList =
        groupBox(TabSheet2, "GroupBoxSaveList", QStringLiteral("Save list:"), {8, 453, 596, 88});
    RBtnSaveText =
        radio(GroupBoxSaveList, "RBtnSaveText", QStringLiteral("Text file"), {12, 22, 110, 20});
    // Text is the default format. Both radios share the group box as parent, so Qt makes them
    // mutually exclusive.
    RBtnSaveText->setChecked(true);
    RBtnSaveExcel = radio(GroupBoxSaveList, "RBtnSaveExcel", QStringLiteral("MS Excel file"),
                          {130, 22, 140, 20});
    Label8 = label(GroupBoxSaveList, "Label8", QStringLiteral("File name"), {12, 52, 70, 24});
    EditFileName = place<QLineEdit>(GroupBoxSaveList, "EditFileName", {84, 52, 300, 24});
    btnSelectFile =
        button(GroupBoxSaveList, "btnSelectFile", QStringLiteral("Select"), {392, 51, 90, 26});
    btnSaveList =
        button(GroupBoxSaveList, "btnSaveList", QStringLiteral("Save"), {490, 51, 90, 26});
    // Save starts disabled; nothing in this file enables it.
    btnSaveList->setEnabled(false);
}

void FormMainDesign::setupSettingsTab() {
    GroupBox1 =
        groupBox(TabSheet3, "GroupBox1", QStringLiteral("Proxy settings"), {8, 8, 430, 306});
    RButtonProxyNone =
        radio(GroupBox1, "RButtonProxyNone", QStringLiteral("Not use proxy"), {16, 24, 300, 20});
    // No proxy is the default; the five radios share GroupBox1 and so exclude one another.
    RButtonProxyNone->setChecked(true);
    RButtonProxySocks4 = radio(GroupBox1, "RButtonProxySocks4", QStringLiteral("Use SOCKS 4 proxy"),
                               {16, 48, 300, 20});
    RButtonProxySocks4A = radio(GroupBox1, "RButtonProxySocks4A",
                                QStringLiteral("Use SOCKS 4A proxy"), {16, 72, 300, 20});
    RButtonProxySocks5 = radio(GroupBox1, "RButtonProxySocks5", QStringLiteral("Use SOCKS 5 proxy"),
                               {16, 96, 300, 20});
    RButtonProxyHTTP =
        radio(GroupBox1, "RButtonProxyHTTP", QStringLiteral("Use HTTP proxy"), {16, 120, 300, 20});

    Label12 = label(GroupBox1, "Label12", QStringLiteral("Proxy server"), {16, 156, 110, 24});
    EditProxyServer = place<QLineEdit>(GroupBox1, "EditProxyServer", {130, 156, 280, 24});
    Label13 = label(GroupBox1, "Label13", QStringLiteral("Port"), {16, 186, 110, 24});
    // The port is a free-text edit rather than a spin box, so checking that it is a number falls
    // to whoever reads it.
    EditProxyPort = place<QLineEdit>(GroupBox1, "EditProxyPort", {130, 186, 80, 24});
    Label18 =
        label(GroupBox1, "Label18", QStringLiteral("Login to proxy server:"), {16, 218, 280, 20});
    Label14 = label(GroupBox1, "Label14", QStringLiteral("Username"), {16, 242, 110, 24});
    EditProxyUsername = place<QLineEdit>(GroupBox1, "EditProxyUsername", {130, 242, 200, 24});
    Label17 = label(GroupBox1, "Label17", QStringLiteral("Password"), {16, 272, 110, 24});
    EditProxyPassword = place<QLineEdit>(GroupBox1, "EditProxyPassword", {130, 272, 200, 24});
    // Password echo hides the typed characters.
    EditProxyPassword->setEchoMode(QLineEdit::Password);
    EditProxyPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    GroupBoxGrab = groupBox(TabSheet3, "GroupBoxGrab", QStringLiteral("Grab"), {446, 8, 158, 84});
    Label19 = label(GroupBoxGrab, "Label19", QStringLiteral("Pages fetched at a time"),
                    {12, 22, 140, 20});
    EditGrabConnections = place<QSpinBox>(GroupBoxGrab, "EditGrabConnections", {12, 46, 70, 24});
    // The range runs from 1 to MostGrabConnections in grab/Settings.h. setRange pulls the spin
    // box's initial 0 up to 1, and typed values are clamped into the range.
    EditGrabConnections->setRange(1, MostGrabConnections);
    EditGrabConnections->setToolTip(
        QStringLiteral("How many pages a grab fetches at the same time; 1 fetches one page "
                       "after another"));

    btnListUpdate =
        pictureButton(TabSheet3, "btnListUpdate", QStringLiteral("Update site list"),
                      {8, 326, 170, ButtonHeight}, "view-refresh", QStyle::SP_BrowserReload);
}

void FormMainDesign::setupAboutTab() {
    Image1 = place<QLabel>(TabSheet4, "Image1", {16, 16, 32, 32});
    // The icon comes from the Qt resource file and is rendered at 32x32, the label's own size.
    Image1->setPixmap(QIcon(QStringLiteral(":/kestrel.svg")).pixmap(32, 32));
    Image1->setAttribute(Qt::WA_TranslucentBackground);

    Label3 = label(TabSheet4, "Label3", QStringLiteral("Kestrel"), {60, 20, 300, 24});
    QFont titleFont(QStringLiteral("Verdana"));
    titleFont.setPixelSize(17);
    Label3->setFont(titleFont);

    Label4 = label(TabSheet4, "Label4", QStringLiteral("version"), {16, 64, 130, 18});
    // Both value labels start empty and must be filled from outside.
    LabelVersion = colouredLabel(TabSheet4, "LabelVersion", {}, {150, 64, 300, 18}, Navy);
    Label7 = label(TabSheet4, "Label7", QStringLiteral("Site list updated:"), {16, 86, 130, 18});
    LabelListUpdate = colouredLabel(TabSheet4, "LabelListUpdate", {}, {150, 86, 300, 18}, Navy);
    Label5 = label(TabSheet4, "Label5", QStringLiteral("Made by"), {16, 120, 130, 18});
    LabelCorvane =
        linkLabel(TabSheet4, "LabelCorvane", QStringLiteral("Corvane tech."), {150, 120, 200, 18});
    LabelGotoSite = linkLabel(TabSheet4, "LabelGotoSite", QStringLiteral("Go to program website"),
                              {16, 150, 250, 18});
}

void FormMainDesign::setupProgressPanel(QWidget* form) {
    // The panel is a child of the form rather than of a page, so it floats over the tab widget
    // whichever page is shown. raise keeps it above the tab widget created earlier, and it stays
    // hidden until shown from outside.
    PanelProgress = place<QFrame>(form, "PanelProgress", {55, 67, 356, 203});
    PanelProgress->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // Filling its background stops the page underneath from showing through.
    PanelProgress->setAutoFillBackground(true);

    Label2 = label(PanelProgress, "Label2", QStringLiteral("Grab status"), {10, 8, 336, 22});
    QFont titleFont = Label2->font();
    titleFont.setBold(true);
    Label2->setFont(titleFont);
    Label9 = label(PanelProgress, "Label9", QStringLiteral("Grab site:"), {10, 40, 110, 18});
    LabelGrabSite = colouredLabel(PanelProgress, "LabelGrabSite", {}, {124, 40, 222, 18}, Blue);
    Label11 = label(PanelProgress, "Label11", QStringLiteral("Grab page:"), {10, 66, 110, 18});
    LabelGrabPage = colouredLabel(PanelProgress, "LabelGrabPage", {}, {124, 66, 222, 18}, Blue);
    Label16 =
        label(PanelProgress, "Label16", QStringLiteral("Grab  addresses:"), {10, 92, 110, 18});
    LabelGrabCount = colouredLabel(PanelProgress, "LabelGrabCount", QStringLiteral("0"),
                                   {124, 92, 100, 18}, Blue);
    btnCancelGrab = button(PanelProgress, "btnCancelGrab", QStringLiteral("Cancel grab"),
                           {128, 160, 100, ButtonHeight});
    // Cancel starts disabled, like the hidden panel that holds it.
    btnCancelGrab->setEnabled(false);

    PanelProgress->raise();
    PanelProgress->hide();
}

// Reads the sizes of the first two pages and the current rectangles of the ten movable controls.
// The values are listed in the order the braced return uses to fill TabSheetGeometry's members, so
// the two must stay in step.
TabSheetGeometry FormMainDesign::tabSheetGeometry() const {
    return {TabSheet1->size(),
            TabSheet2->size(),
            VSTSites->geometry(),
            btnHelp->geometry(),
            btnStart->geometry(),
            btnExit->geometry(),
            ListBoxResult->geometry(),
            btnPeregrine->geometry(),
            btnClearList->geometry(),
            LabelCnt->geometry(),
            LabelResultCount->geometry(),
            GroupBoxSaveList->geometry()};
}

// Sets only the ten control rectangles; the page sizes in g are not applied. The grid is
// recomputed after ListBoxResult's new geometry so that contentsRect reflects it. For example, an
// inner width of 594 gives two columns 297 wide.
void FormMainDesign::applyTabSheetGeometry(const TabSheetGeometry& g) {
    VSTSites->setGeometry(g.VSTSites);
    btnHelp->setGeometry(g.btnHelp);
    btnStart->setGeometry(g.btnStart);
    btnExit->setGeometry(g.btnExit);
    ListBoxResult->setGeometry(g.ListBoxResult);
    btnPeregrine->setGeometry(g.btnPeregrine);
    btnClearList->setGeometry(g.btnClearList);
    LabelCnt->setGeometry(g.LabelCnt);
    LabelResultCount->setGeometry(g.LabelResultCount);
    GroupBoxSaveList->setGeometry(g.GroupBoxSaveList);
    // Two display columns, each half the list's inner width, 13 pixels an entry.
    ListBoxResult->setGridSize(QSize(ListBoxResult->contentsRect().width() / 2, 13));
}

} // namespace kestrel
