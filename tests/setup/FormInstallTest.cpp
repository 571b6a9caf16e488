/*
 * Drives the setup wizard dialog TFormInstall through its child widgets, found by object name, and
 * checks what each page and button shows after each click. The helpers control, state and click
 * let a test press buttons as a user would and compare the visible panel and the button labels as
 * one string. Folder choosing goes through StubFolderBrowser, which replaces the platform folder
 * dialog while it lives. Message boxes go to a RecordingMessageBox. Tests that install read the
 * recorded program path back through recordedProgramPath.
 */
#include "setup/FormInstall.h"

#include "InstallSandbox.h"
#include "platform/FolderBrowser.h"
#include "setup/Installer.h"
#include "support/Recorders.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace kestrel {
namespace {

// Finds a child of type T by object name; when none matches, a non-fatal failure naming it is
// recorded and null is still returned to the caller.
template <class T> T* control(QWidget& form, const char* name) {
    T* found = form.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// The page shown and the buttons' states, as one text to compare.
std::string state(QWidget& form) {
    std::string text;
    // Only panels that are not hidden add their names, so the string starts with the page on show,
    // e.g. PanelLicense.
    for (const char* panel : {"PanelLicense", "PanelInstallTo", "PanelOptions", "PanelInstall"})
        if (!control<QWidget>(form, panel)->isHidden())
            text += panel;
    for (const char* button : {"btnPrev", "btnNext", "btnCancel"}) {
        QPushButton* b = control<QPushButton>(form, button);
        // Each button adds a space, its label and "(off)" when disabled, so the first page before
        // acceptance gives "PanelLicense << Back(off) Next >>(off) Cancel".
        text += " " + b->text().toStdString() + (b->isEnabled() ? "" : "(off)");
    }
    return text;
}

void click(QWidget& form, const char* name) {
    // Taken as QAbstractButton so that push buttons and the check box can both be pressed with the
    // same helper.
    control<QAbstractButton>(form, name)->click();
}

// Takes the place of the platform folder dialog for as long as it lives, through the override held
// in m_use.
class StubFolderBrowser final : public platform::FolderBrowser {
public:
    // Records the title with the folder the form passed in, then hands back Answer; an empty
    // Answer returns false, as a cancelled dialog would.
    bool browse(const std::string& title, const std::string&, std::string& folder) override {
        Titles.push_back(title + " [" + folder + "]");
        folder = Answer;
        return !Answer.empty();
    }
    std::string Answer;
    std::vector<std::string> Titles;

private:
    // Declared last, so the override is made after Answer and Titles exist and is removed before
    // they go.
    platform::Replaceable<platform::FolderBrowser>::Override m_use{*this};
};

// Each row presses one control, or none for the first check, and gives the page and buttons
// expected afterwards, going to the options page and back twice.
TEST(TFormInstall, PagesAndButtonsFollowTheWizardsTable) {
    TFormInstall form("");
    form.show();
    EXPECT_EQ(form.windowTitle(), "Kestrel Setup");
    EXPECT_EQ(form.size(), QSize(791, 391));
    EXPECT_EQ(control<QPlainTextEdit>(form, "MemoInstall")->toPlainText(), "Setup the program\n\n");
    EXPECT_TRUE(
        control<QPlainTextEdit>(form, "MemoLicense")->toPlainText().contains("MIT License"));
    // The default install folder is derived from HOME.
    EXPECT_EQ(control<QLineEdit>(form, "EditPath")->text().toStdString(),
              std::string(std::getenv("HOME")) + "/.local/opt/Corvane raze/Kestrel");

    const struct {
        const char* press;
        const char* expected;
    } steps[] = {
        {nullptr, "PanelLicense << Back(off) Next >>(off) Cancel"},
        {"ChkBoxYes", "PanelLicense << Back(off) Next >> Cancel"},
        {"btnNext", "PanelInstallTo << Back Next >> Cancel"},
        {"btnNext", "PanelOptions << Back Install Cancel"},
        {"btnPrev", "PanelInstallTo << Back Next >> Cancel"},
        {"btnPrev", "PanelLicense << Back(off) Next >> Cancel"},
        {"btnNext", "PanelInstallTo << Back Next >> Cancel"},
        {"btnNext", "PanelOptions << Back Install Cancel"},
        {"btnPrev", "PanelInstallTo << Back Next >> Cancel"},
        {"btnPrev", "PanelLicense << Back(off) Next >> Cancel"},
    };
    for (const auto& step : steps) {
        // Names the pressed control in any failure, so the failing row can be told apart from the
        // others.
        SCOPED_TRACE(step.press != nullptr ? step.press : "(created)");
        if (step.press != nullptr)
            click(form, step.press);
        EXPECT_EQ(state(form), step.expected);
    }
    // The acceptance check box ends disabled, although its page is on show again.
    EXPECT_FALSE(control<QCheckBox>(form, "ChkBoxYes")->isEnabled());
}

TEST(TFormInstall, AnEmptyFolderIsRefusedOnItsPage) {
    TFormInstall form("");
    form.show();
    click(form, "ChkBoxYes");
    click(form, "btnNext");
    // Clearing the field after reaching the folder page makes the next Next meet the empty-path
    // check.
    control<QLineEdit>(form, "EditPath")->clear();
    test::RecordingMessageBox messages;
    click(form, "btnNext");
    EXPECT_EQ(messages.Messages, std::vector<std::string>{"Error!: Path cannot be empty!"});
    // The refusal keeps the wizard on the folder page with Next still enabled.
    EXPECT_EQ(state(form), "PanelInstallTo << Back Next >> Cancel");
}

TEST(TFormInstall, SelectFolderPutsTheChosenFolderInAndCancellingKeepsTheField) {
    TFormInstall form("");
    form.show();
    click(form, "ChkBoxYes");
    click(form, "btnNext");
    // Answer starts empty, so the first browse acts as a cancel.
    StubFolderBrowser browser;
    click(form, "btnFolder");
    // A cancelled browse leaves the default path in the field.
    EXPECT_EQ(control<QLineEdit>(form, "EditPath")->text().toStdString(),
              std::string(std::getenv("HOME")) + "/.local/opt/Corvane raze/Kestrel");
    browser.Answer = "/srv/programs";
    click(form, "btnFolder");
    EXPECT_EQ(control<QLineEdit>(form, "EditPath")->text(), "/srv/programs");
    // Both calls got the same title with an empty bracket: the form passed an empty folder in, not
    // the field's text.
    EXPECT_EQ(browser.Titles,
              (std::vector<std::string>(2, "Select folder for program installation []")));
}

TEST(TFormInstall, CancelClosesWithoutInstallingOrRunning) {
    // RunAfterInstall is shared state that the install test sets true, so it is cleared before
    // this run.
    RunAfterInstall = false;
    TFormInstall form("");
    form.show();
    click(form, "ChkBoxYes");
    click(form, "btnNext");
    // Cancel is pressed on the options page, the last page before installing.
    click(form, "btnNext");
    click(form, "btnCancel");
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_FALSE(RunAfterInstall);
    // "(no key)" is what recordedProgramPath returns when the registry key is absent.
    EXPECT_EQ(test::recordedProgramPath(), "(no key)");
}

TEST(TFormInstall, InstallRunsTheStepsClosesTheWizardAndSetsRunAfterInstall) {
    const std::filesystem::path dist = test::makeDistribution();
    TFormInstall form(dist.string());
    form.show();
    click(form, "ChkBoxYes");
    click(form, "btnNext");
    // The target lies in the test's temporary folder.
    control<QLineEdit>(form, "EditPath")
        ->setText(QString::fromStdString(test::tempPath("K").string()));
    click(form, "btnNext");
    test::RecordingMessageBox messages;
    // On the options page Next reads Install, so this click runs the installation.
    click(form, "btnNext");
    EXPECT_EQ(messages.Messages, std::vector<std::string>{"OK: Program installed!"});
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_TRUE(RunAfterInstall);
    EXPECT_TRUE(control<QPlainTextEdit>(form, "MemoInstall")
                    ->toPlainText()
                    .endsWith("Creating registry record.\n\nInstallation successful!"));
    // The record is the folder with one separator added.
    EXPECT_EQ(test::recordedProgramPath(), test::tempPath("K").string() + "/");
}

TEST(TFormInstall, AFailedInstallationStaysOnTheProgressPageWithEveryButtonOff) {
    // The distribution folder does not exist; the blank field is refused before anything would be
    // copied.
    TFormInstall form(test::tempPath("no-dist").string());
    form.show();
    click(form, "ChkBoxYes");
    click(form, "btnNext");
    // Blanks get past the page's empty check but are refused by the installation as an invalid
    // pathname.
    control<QLineEdit>(form, "EditPath")->setText("   ");
    click(form, "btnNext");
    control<QCheckBox>(form, "CheckBoxRunInstall")->setChecked(false);
    test::RecordingMessageBox messages;
    click(form, "btnNext");
    EXPECT_EQ(messages.Messages, std::vector<std::string>{"Error!: Invalid pathname!"});
    EXPECT_TRUE(form.isVisible());
    // After a refused install the progress page stays on with all three buttons disabled and the
    // dialog still open.
    EXPECT_EQ(state(form), "PanelInstall << Back(off) Install(off) Cancel(off)");
    EXPECT_FALSE(RunAfterInstall);
}

} // namespace
} // namespace kestrel
