/*
 * Presents a stored list of maps as rows. Edits go one way round: addEntry and removeEntries write
 * a whole new list to the store, and the observer registered in the constructor copies the stored
 * list into m_entries.
 */
#include "MuteListModel.h"

#include "Extensions/Views/PlainText.h"
#include "Infrastructures/UserDefaults.h"

#include <QSet>
#include <QVariantMap>

MuteListModel::MuteListModel(const SettingsKey<QVariantList> &key, const QString &entryKey, UserDefaults &defaults,
                             QObject *parent)
    : QAbstractListModel(parent)
    , m_key(key)
    , m_entryKey(entryKey)
    , m_defaults(defaults)
{
    m_defaults.observe(m_key.string(), this, [this](const QVariant &stored) { showStoredEntries(stored); });
}

int MuteListModel::rowCount(const QModelIndex &parent) const
{
    // List rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant MuteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QString entry = m_entries.at(index.row()).toMap().value(m_entryKey).toString();
    if (role == Qt::DisplayRole)
        return entry;
    if (role == Qt::ToolTipRole)
        return PlainText::toolTip(entry);
    return {};
}

void MuteListModel::addEntry(const QString &value)
{
    QVariantList entries = m_defaults.value(m_key);
    entries.append(QVariantMap{{m_entryKey, value}});
    m_defaults.setValue(m_key, entries);
}

void MuteListModel::removeEntries(const QList<int> &rows)
{
    // Rows count positions before the removal: rows 0 and 2 of a, b, c leave b. A repeated row
    // counts once.
    const QSet<int> removed(rows.cbegin(), rows.cend());
    const QVariantList stored = m_defaults.value(m_key);
    QVariantList kept;
    for (int row = 0; row < stored.size(); ++row) {
        if (!removed.contains(row))
            kept.append(stored.at(row));
    }
    // Equal sizes mean no row matched, so nothing is written.
    if (kept.size() != stored.size())
        m_defaults.setValue(m_key, kept);
}

void MuteListModel::showStoredEntries(const QVariant &stored)
{
    // m_entries may change only between these two calls; a reset also clears the views' selection.
    beginResetModel();
    m_entries = stored.toList();
    endResetModel();
}
