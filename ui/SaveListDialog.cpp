#include "SaveListDialog.h"

#include <QFileDialog>

namespace kestrel {

std::optional<QString> SaveListDialog::execute(QWidget* parent) const {
    QFileDialog dialog(parent, Title);
    dialog.setObjectName(ObjectName);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(Filters);
    dialog.selectNameFilter(Filters.front());
    dialog.setDefaultSuffix(DefaultSuffix);
    // The desktop's own dialog cannot be driven by tests, and the Qt one looks
    // alike everywhere.
    dialog.setOptions(QFileDialog::DontConfirmOverwrite | QFileDialog::DontUseNativeDialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().front();
}

} // namespace kestrel
