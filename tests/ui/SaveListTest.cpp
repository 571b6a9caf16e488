/*
 * Drives the save controls on the Result list tab: the text and workbook radio buttons, the file
 * name field, the file dialog behind the select button, and the save button. The fixture adds
 * entries through results().AddResult and then calls showResults once. The tests check when saving
 * is enabled, how the dialog is set up and what it writes back, and the bytes of the text file.
 * They also check where a failed save reports, how the workbook is written or opened, and what an
 * empty list produces.
 */
#include "support/Files.h"
#include "support/Recorders.h"

#include "ui/FormMain.h"

#include "platform/FileMessages.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace kestrel {
namespace {

namespace fs = std::filesystem;

// The window with an empty catalogue and the entries given in its result
// list, on the Result list tab.
class SaveListTest : public ::testing::Test {
protected:
    void SetUp() override {
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    }
    void listEntries(std::initializer_list<std::string_view> entries) {
        for (std::string_view entry : entries)
            form.results().AddResult(entry);
        // Called once after every entry is added, not once per entry.
        form.showResults();
    }
    // Returns a raw pointer that may be null; the accessors below dereference it without a check,
    // so they rely on the form's object names.
    template <class T> T* control(const char* name) { return form.findChild<T*>(name); }
    QRadioButton& textChoice() { return *control<QRadioButton>("RBtnSaveText"); }
    QRadioButton& workbookChoice() { return *control<QRadioButton>("RBtnSaveExcel"); }
    QLineEdit& fileName() { return *control<QLineEdit>("EditFileName"); }
    QPushButton& save() { return *control<QPushButton>("btnSaveList"); }

    TFormMain form{[](SiteCatalogue&, TDateTime&) {}};
};

TEST_F(SaveListTest, SaveIsEnabledForTextWithAFileNameAndForTheWorkbookAlways) {
    EXPECT_FALSE(save().isEnabled()) << "at start: text chosen, no file name";
    struct Case {
        bool Workbook;
        const char* Typed;
        bool Enabled;
    };
    // The cases run in order and the radio choice and text carry over between them. Text with ""
    // is off, text with "l" is on, and clearing it turns it off again. The workbook is on whether
    // or not a name is typed, and going back to text with "l" is on.
    const Case cases[] = {
        {false, "", false}, {false, "l", true}, {false, "", false},
        {true, "", true},   {true, "l", true},  {false, "l", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Workbook ? "workbook, " : "text, ") + "'" + c.Typed + "'");
        QTest::mouseClick(c.Workbook ? &workbookChoice() : &textChoice(), Qt::LeftButton);
        fileName().setText(QString::fromUtf8(c.Typed));
        EXPECT_EQ(save().isEnabled(), c.Enabled);
    }
}

TEST_F(SaveListTest, TheDialogsChoiceReplacesTheFileNameWithTxtAddedWhenTypedWithout) {
    fileName().setText(QStringLiteral("old.txt"));
    const QString folder = QString::fromStdString(test::tempPath("").string());
    QString title, filter, suffix;
    QStringList filters;
    bool asksBeforeOverwriting = true;
    // QTest::mouseClick on the select button blocks while the modal dialog runs. A zero-delay
    // timer therefore reaches the dialog from inside its own event loop, reads its settings and
    // accepts it. ASSERT_NE here only returns from the lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "SaveDialog1");
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        filter = dialog->selectedNameFilter();
        suffix = dialog->defaultSuffix();
        // The expectation below is false, so the dialog must carry DontConfirmOverwrite and must
        // not ask before replacing a file.
        asksBeforeOverwriting = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        dialog->setDirectory(folder);
        // "found" is selected without a suffix, and the dialog's default suffix "txt" is expected
        // to turn it into "found.txt" in the chosen folder.
        dialog->selectFile(QStringLiteral("found"));
        QMetaObject::invokeMethod(dialog, "accept"); // protected in QFileDialog
    });
    QTest::mouseClick(control<QPushButton>("btnSelectFile"), Qt::LeftButton);
    EXPECT_EQ(title, "Select file name");
    EXPECT_EQ(filters, QStringList({"Text file (*.txt)", "Excel file (*.xls)", "Any file (*.*)"}));
    EXPECT_EQ(filter, "Text file (*.txt)");
    EXPECT_EQ(suffix, "txt");
    EXPECT_FALSE(asksBeforeOverwriting);
    EXPECT_EQ(fs::path(fileName().text().toStdString()),
              fs::path(folder.toStdString()) / "found.txt");
    EXPECT_TRUE(save().isEnabled());
    // Picking a name in the dialog must not switch the radio buttons, whatever filter was
    // selected.
    EXPECT_TRUE(textChoice().isChecked()) << "the filter chosen leaves the radio buttons be";
}

TEST_F(SaveListTest, TheTextFileHoldsTheListAndAFailureGoesToTheErrorBox) {
    listEntries({"10.0.0.1:80", "proxy.example:8080"});
    const fs::path file = test::tempPath("found.txt");
    fileName().setText(QString::fromStdString(file.string()));
    QTest::mouseClick(&save(), Qt::LeftButton);
    // Each entry is followed by CRLF, the last one included, so two entries give two line ends and
    // nothing else.
    EXPECT_EQ(test::fileBytes(file), "10.0.0.1:80\r\nproxy.example:8080\r\n");

    // The reporter is set up only for the failing save, so the expected list holds exactly one
    // message.
    test::RecordingErrorReporter errors;
    // The folder "none" does not exist, so creating the file fails with ENOENT. The expected text
    // is built by fileErrorMessage with the create action and the full path.
    const fs::path missing = test::tempPath("none") / "found.txt";
    fileName().setText(QString::fromStdString(missing.string()));
    QTest::mouseClick(&save(), Qt::LeftButton);
    EXPECT_EQ(errors.Messages,
              QStringList({QString::fromStdString(platform::fileErrorMessage(
                  platform::FileCreateAction, missing.string(), std::strerror(ENOENT)))}));
    // A failed save must not create the missing folder.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

TEST_F(SaveListTest, TheWorkbookIsSavedUnderTheNameOrShownWithoutOne) {
    listEntries({"10.0.0.1:80"});
    QTest::mouseClick(&workbookChoice(), Qt::LeftButton);
    const fs::path file = test::tempPath("found.xls");
    fileName().setText(QString::fromStdString(file.string()));
    test::RecordingShell shell;
    QTest::mouseClick(&save(), Qt::LeftButton);
    // A saved workbook starts with the ZIP local-file signature.
    EXPECT_EQ(test::fileBytes(file).substr(0, 4), "PK\x03\x04");
    EXPECT_TRUE(shell.Requests.empty());

    // With no file name the workbook is not written to disk; instead one shell request opens it.
    fileName().clear();
    QTest::mouseClick(&save(), Qt::LeftButton);
    ASSERT_EQ(shell.Requests.size(), 1u) << "the filled workbook opens for the user";
}

TEST_F(SaveListTest, AnEmptyListSavesAnEmptyTextFileAndNoWorkbook) {
    const fs::path text = test::tempPath("empty.txt");
    fileName().setText(QString::fromStdString(text.string()));
    QTest::mouseClick(&save(), Qt::LeftButton);
    EXPECT_TRUE(fs::exists(text));
    EXPECT_EQ(test::fileBytes(text), "");

    QTest::mouseClick(&workbookChoice(), Qt::LeftButton);
    const fs::path workbook = test::tempPath("empty.xls");
    fileName().setText(QString::fromStdString(workbook.string()));
    QTest::mouseClick(&save(), Qt::LeftButton);
    // An empty list still writes an empty text file, but no workbook file at all.
    EXPECT_FALSE(fs::exists(workbook));
}

} // namespace
} // namespace kestrel
