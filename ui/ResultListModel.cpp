/*
 * Exposes the engine's result list as a flat, display-only list model whose row count is m_shown.
 * That count changes only in sync and reset.
 */
#include "ResultListModel.h"

#include "platform/AnsiText.h"

namespace kestrel {

ResultListModel::ResultListModel(const ResultList& results, QObject* parent)
    : QAbstractListModel(parent), m_results(results) {}

// A shrunk list gets a full reset, an unchanged one no signal, and a grown one a single insert.
// For example, with 10 shown and 25 held, rows 10 to 24 are announced together. m_shown changes
// before endInsertRows so views see the new count.
void ResultListModel::sync() {
    auto count = static_cast<int>(m_results.count());
    if (count < m_shown) {
        reset();
        return;
    }
    if (count == m_shown)
        return;
    beginInsertRows({}, m_shown, count - 1);
    m_shown = count;
    endInsertRows();
}

void ResultListModel::reset() {
    beginResetModel();
    m_shown = static_cast<int>(m_results.count());
    endResetModel();
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_shown;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    // Rows appended but not yet synced stay invisible.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_shown)
        return {};
    return platform::fromAnsi(m_results.at(static_cast<std::size_t>(index.row())));
}

} // namespace kestrel
