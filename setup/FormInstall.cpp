/*
 * Builds and runs the setup wizard, a dialog whose four pages (licence, install folder, options,
 * progress) sit in one layout with only one shown at a time. The constructor first builds the
 * widgets, then connects the buttons, then fills in defaults, and that order matters because the
 * connections and defaults use the widget pointers. PageIndex, from 0 to 3, records the page on
 * show, and the Next and Back handlers both read and step it to switch panels and enable buttons.
 * From the options page, Next stores the run-after choice in the shared RunAfterInstall flag and
 * hands the folder, the desktop choice and the source folder to the installation routine, which
 * writes its progress back into the progress memo.
 */
#include "FormInstall.h"

#include "Installation.h"
#include "setup/Installer.h"

#include "platform/AnsiText.h"
#include "platform/Codepage.h"
#include "platform/FolderBrowser.h"
#include "platform/MessageBox.h"
#include "platform/SpecialFolders.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace kestrel {
namespace {

// The picture column's fixed width; the icon is drawn 16 pixels smaller, at 107, so it fits inside
// it.
constexpr int PictureWidth = 123;
constexpr int ButtonPanelHeight = 51;

// Sets the Qt object name and returns the same pointer, so a control can be created, named and
// stored in one expression.
template <class Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QString::fromLatin1(name));
    return control;
}

// Reads the licence from the Qt resources and decodes it as UTF-8.
QString licenceText() {
    QFile licence(QStringLiteral(":/setup/LICENSE"));
    licence.open(QIODevice::ReadOnly);
    return QString::fromUtf8(licence.readAll());
}

// Wraps the controls, top to bottom, in a new widget with a vertical layout; adding them to the
// layout makes the panel their parent.
QWidget* pagePanel(const char* name, std::initializer_list<QWidget*> controls) {
    auto* panel = named(new QWidget, name);
    auto* layout = new QVBoxLayout(panel);
    for (QWidget* control : controls)
        layout->addWidget(control);
    return panel;
}

} // namespace

// Falls back to /opt when the special folder is unknown, then adds the maker's and program's
// folders; the result is windows-1251, so the caller converts it with fromAnsi.
std::string defaultInstallFolder() {
    std::string programFiles = platform::GetSpecialFolder(platform::CSIDL_PROGRAM_FILES);
    if (programFiles.empty())
        programFiles = "/opt";
    return platform::utf8ToAnsi(programFiles) + "/Corvane raze/" + "Kestrel";
}

// Buttons are connected only after buildControls has made them, and FormCreate runs last because
// it fills those same controls; Cancel simply rejects the dialog.
TFormInstall::TFormInstall(std::string sourceFolder, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_sourceFolder(std::move(sourceFolder)) {
    buildControls();
    connect(ChkBoxYes, &QCheckBox::clicked, this, &TFormInstall::ChkBoxYesClick);
    connect(btnNext, &QPushButton::clicked, this, &TFormInstall::btnNextClick);
    connect(btnPrev, &QPushButton::clicked, this, &TFormInstall::btnPrevClick);
    connect(btnFolder, &QPushButton::clicked, this, &TFormInstall::btnFolderClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    FormCreate();
}

void TFormInstall::buildControls() {
    setObjectName(QStringLiteral("FormInstall"));
    setWindowTitle(QStringLiteral("Kestrel Setup"));
    QFont verdana(QStringLiteral("Verdana"));
    verdana.setPointSize(8);
    setFont(verdana);
    resize(791, 391);

    Image1 = named(new QLabel, "Image1");
    Image1->setFixedWidth(PictureWidth);
    Image1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    MemoLicense = named(new QPlainTextEdit, "MemoLicense");
    MemoLicense->setReadOnly(true);
    MemoLicense->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLicense->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoLicense->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ChkBoxYes = named(new QCheckBox(QStringLiteral("I Agree")), "ChkBoxYes");
    PanelLicense = pagePanel("PanelLicense", {MemoLicense, ChkBoxYes});
    LabelSetToFolder = named(new QLabel(QStringLiteral("Install to folder:")), "LabelSetToFolder");
    EditPath = named(new QLineEdit, "EditPath");
    btnFolder = named(new QPushButton(QStringLiteral("Select folder")), "btnFolder");
    PanelInstallTo = pagePanel("PanelInstallTo", {LabelSetToFolder, EditPath, btnFolder});
    // The cast holds because pagePanel always installs a QVBoxLayout; the stretch keeps the folder
    // controls at the top of the page.
    qobject_cast<QVBoxLayout*>(PanelInstallTo->layout())->addStretch();
    LabelAdditions = named(new QLabel(QStringLiteral("Options:")), "LabelAdditions");
    CheckBoxDesktop = named(new QCheckBox(QStringLiteral("Add desktop icon")), "CheckBoxDesktop");
    CheckBoxRunInstall =
        named(new QCheckBox(QStringLiteral("Run program after install")), "CheckBoxRunInstall");
    PanelOptions = pagePanel("PanelOptions", {LabelAdditions, CheckBoxDesktop, CheckBoxRunInstall});
    qobject_cast<QVBoxLayout*>(PanelOptions->layout())->addStretch();
    MemoInstall = named(new QPlainTextEdit, "MemoInstall");
    MemoInstall->setReadOnly(true);
    PanelInstall = pagePanel("PanelInstall", {MemoInstall});

    btnPrev = named(new QPushButton(QStringLiteral("<< Back")), "btnPrev");
    btnNext = named(new QPushButton(QStringLiteral("Next >>")), "btnNext");
    btnCancel = named(new QPushButton(QStringLiteral("Cancel")), "btnCancel");
    Panel1 = named(new QWidget, "Panel1");
    Panel1->setFixedHeight(ButtonPanelHeight);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->addStretch();
    for (QPushButton* button : {btnPrev, btnNext, btnCancel})
        buttons->addWidget(button);

    // All four pages share one column, and hidden widgets take no space, so the visible page fills
    // it.
    auto* pages = new QVBoxLayout;
    for (QWidget* panel : {PanelLicense, PanelInstallTo, PanelOptions, PanelInstall})
        pages->addWidget(panel);
    auto* body = new QHBoxLayout;
    body->addWidget(Image1);
    // A stretch factor of 1 gives the pages all the width the fixed-width picture leaves.
    body->addLayout(pages, 1);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->addLayout(body, 1);
    window->addWidget(Panel1);
}

void TFormInstall::FormCreate() {
    MemoInstall->setPlainText(QStringLiteral("Setup the program\n\n"));
    EditPath->setText(platform::fromAnsi(defaultInstallFolder()));
    CheckBoxDesktop->setChecked(true);
    CheckBoxRunInstall->setChecked(true);
    MemoLicense->setPlainText(licenceText());
    Image1->setPixmap(QIcon(QStringLiteral(":/setup/data/kestrel.svg")).pixmap(PictureWidth - 16));
    // Only the licence page stays visible; Next waits for the agreement box, and Back has no page
    // before the first.
    PanelOptions->hide();
    PanelInstallTo->hide();
    PanelInstall->hide();
    btnNext->setEnabled(false);
    btnPrev->setEnabled(false);
    PageIndex = 0;
    // Centres the dialog on the primary screen's usable area; when there is no screen it stays
    // where Qt put it.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TFormInstall::AddProgressLine(const std::string& text) {
    MemoInstall->appendPlainText(QString::fromStdString(text));
}

// The first tick enables Next and locks the box, so the agreement cannot be withdrawn afterwards.
void TFormInstall::ChkBoxYesClick() {
    if (!ChkBoxYes->isChecked())
        return;
    btnNext->setEnabled(true);
    ChkBoxYes->setEnabled(false);
}

// Advances one page; the folder page accepts any non-empty text, including blanks, since trimming
// happens only inside the installation.
void TFormInstall::btnNextClick() {
    switch (PageIndex) {
    case 0:
        PanelLicense->hide();
        PanelInstallTo->show();
        break;
    case 1:
        if (EditPath->text().isEmpty()) {
            platform::showMessage("Error!", "Path cannot be empty!");
            return;
        }
        PanelInstallTo->hide();
        PanelOptions->show();
        btnNext->setText(QStringLiteral("Install"));
        break;
    // Leaving the options page disables every button before installing, so the handler cannot run
    // again; PageIndex becomes 3, where later calls fall to default and do nothing.
    case 2:
        PanelOptions->hide();
        PanelInstall->show();
        btnNext->setEnabled(false);
        btnPrev->setEnabled(false);
        btnCancel->setEnabled(false);
        // Stored in the shared flag that the entry reads after the wizard closes.
        RunAfterInstall = CheckBoxRunInstall->isChecked();
        ++PageIndex;
        PerformInstall();
        return;
    default:
        break;
    }
    ++PageIndex;
    // Back becomes usable only on leaving the licence page; from page 1 onward it is already
    // enabled.
    if (PageIndex == 1)
        btnPrev->setEnabled(true);
}

void TFormInstall::btnPrevClick() {
    // Clamped at 0; for example, Back from the options page (2) returns to the folder page (1) and
    // puts the Next caption back from Install.
    PageIndex = std::max(PageIndex - 1, 0);
    if (PageIndex == 0) {
        btnPrev->setEnabled(false);
        PanelLicense->show();
        PanelInstallTo->hide();
    } else if (PageIndex == 1) {
        PanelInstallTo->show();
        PanelOptions->hide();
        btnNext->setText(QStringLiteral("Next >>"));
    }
}

void TFormInstall::btnFolderClick() {
    std::string folder;
    // The field changes only when a folder was chosen; cancelling the browser leaves the typed
    // path as it was.
    if (platform::BrowseForFolder("Select folder for program installation", "", folder))
        EditPath->setText(platform::fromAnsi(folder));
}

// The wizard closes once the program is installed; otherwise it stays on
// the progress page so that the lines saying what failed can be read.
void TFormInstall::PerformInstall() {
    // The field is converted to windows-1251, the encoding InstallChoices expects for FolderField.
    InstallChoices choices{platform::toAnsi(EditPath->text()), CheckBoxDesktop->isChecked(),
                           m_sourceFolder};
    auto addLine = [this](const std::string& line) { AddProgressLine(line); };
    // On Refused or Incomplete the dialog stays open with all three buttons disabled, leaving only
    // the window's close button.
    if (kestrel::PerformInstall(choices, addLine) == InstallOutcome::Installed)
        accept();
}

} // namespace kestrel
