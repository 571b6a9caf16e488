#pragma once

#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kestrel {

// The setup wizard: licence, folder, options and progress pages, one shown
// at a time, with Back, Next (Install on the options page) and Cancel.
class TFormInstall final : public QDialog {
public:
    // `sourceFolder` holds the files to install, as the command line names it.
    explicit TFormInstall(std::string sourceFolder, QWidget* parent = nullptr);

    // Appends one line to the progress memo.
    void AddProgressLine(const std::string& text);

private:
    void buildControls();
    void FormCreate();
    void ChkBoxYesClick();
    void btnNextClick();
    void btnPrevClick();
    void btnFolderClick();
    void PerformInstall();

    std::string m_sourceFolder;
    int PageIndex = 0;

    QLabel* Image1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnCancel = nullptr;
    QWidget* PanelLicense = nullptr;
    QPlainTextEdit* MemoLicense = nullptr;
    QCheckBox* ChkBoxYes = nullptr;
    QWidget* PanelInstallTo = nullptr;
    QLabel* LabelSetToFolder = nullptr;
    QLineEdit* EditPath = nullptr;
    QPushButton* btnFolder = nullptr;
    QWidget* PanelOptions = nullptr;
    QLabel* LabelAdditions = nullptr;
    QCheckBox* CheckBoxDesktop = nullptr;
    QCheckBox* CheckBoxRunInstall = nullptr;
    QWidget* PanelInstall = nullptr;
    QPlainTextEdit* MemoInstall = nullptr;
};

// The installer's default folder: Program Files, then the maker's and the
// program's folders.
std::string defaultInstallFolder();

} // namespace kestrel
