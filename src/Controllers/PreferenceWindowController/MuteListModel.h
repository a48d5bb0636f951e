#pragma once

#include "Infrastructures/SettingsKey.h"

#include <QAbstractListModel>
#include <QList>
#include <QVariantList>

class UserDefaults;

// One mute list of the user-defaults store ("MuteUserIds" or "MuteWords") as
// a list model: each row is one stored entry, a one-pair map {entry key:
// value}, shown by its value. The store is the only copy: additions and
// removals are written to it at once, and a change made elsewhere (the
// comment menu's "mute this user") shows at once.
class MuteListModel : public QAbstractListModel
{
    Q_OBJECT
public:
    MuteListModel(const SettingsKey<QVariantList> &key, const QString &entryKey, UserDefaults &defaults,
                  QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    QString entryKey() const { return m_entryKey; }

    // Appends {entry key: value}; equal values are not merged.
    void addEntry(const QString &value);
    // Removes the entries at `rows` (rows outside the list are ignored).
    void removeEntries(const QList<int> &rows);

private:
    void showStoredEntries(const QVariant &stored);

    SettingsKey<QVariantList> m_key;
    QString m_entryKey;
    UserDefaults &m_defaults;
    QVariantList m_entries;
};
