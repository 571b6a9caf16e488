#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kestrel {

// The dialog that names the file the result list is saved to: its title, its
// three filters with the first chosen, "txt" added to a name typed without an
// extension, and no question before an existing file is named.
class SaveListDialog {
public:
    static inline const QString Title = QStringLiteral("Select file name");
    static inline const QStringList Filters = {QStringLiteral("Text file (*.txt)"),
                                               QStringLiteral("Excel file (*.xls)"),
                                               QStringLiteral("Any file (*.*)")};
    static inline const QString DefaultSuffix = QStringLiteral("txt");
    // Its object name, by which tests find it while it is shown.
    static inline const QString ObjectName = QStringLiteral("SaveDialog1");

    // Shows the dialog modally over the parent; the chosen file's full name,
    // or nothing when it was cancelled.
    std::optional<QString> execute(QWidget* parent) const;
};

} // namespace kestrel
