#pragma once

#include "grab/ResultList.h"

#include <QAbstractListModel>

namespace kestrel {

// Shows the engine's result list in a list view. The engine appends freely;
// sync() tells the view of what was appended since the last call, so a grab
// that finds a million entries announces them in a few large steps.
class ResultListModel final : public QAbstractListModel {
public:
    ResultListModel(const ResultList& results, QObject* parent);

    void sync();
    // The list was emptied.
    void reset();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    const ResultList& m_results;
    int m_shown = 0;
};

} // namespace kestrel
