#pragma once

#include "SettingsKey.h"

#include <QObject>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

class UserNotices;

// The user-defaults store: persistent settings with registered defaults, typed
// reads and a change signal. Every writer goes through setValue() so observers
// see every change.
//
// QSettings' INI backend hands back strings for scalars; reads convert to the
// type of the registered default, so a stored bool comes back as a bool.
//
// The file is the user's too (they set the outside hosts in it by hand), so
// nothing of it is lost without a word: a file that cannot be read is kept
// beside it as "<name>.bad-<date>" and the store starts from the defaults; a
// write that fails is told. Both go to the user notices, once per run. A key
// set to the value it has is not written, so a run that changes nothing
// leaves the file as it was.
class UserDefaults : public QObject
{
    Q_OBJECT
public:
    // Settings stored in `filePath` (INI). Tests use their own file, and
    // their own `notices` (empty: UserNotices::shared()).
    explicit UserDefaults(const QString &filePath, QObject *parent = nullptr, UserNotices *notices = nullptr);
    ~UserDefaults() override;

    // The application's store, created on first use.
    static UserDefaults &standard();
    // The folder of the application's settings file; one program runs per folder.
    static QString standardFolderPath();

    void registerDefaults(const QVariantMap &defaults);
    QVariant registeredDefault(const QString &key) const;

    QVariant value(const QString &key) const;
    // The value exactly as stored (as written in this process, or the
    // settings file's text form after a restart), else the registered
    // default; no conversion. Observers that check types read this.
    QVariant storedValue(const QString &key) const;
    bool boolValue(const QString &key) const;
    int intValue(const QString &key) const;
    double doubleValue(const QString &key) const;
    QString stringValue(const QString &key) const;
    // The stored text, or `builtIn`'s entry for the key while the text is
    // empty: a setting edited by hand to nothing still gets a usable value.
    QString stringValueOr(const QString &key, const QVariantMap &builtIn) const;
    QVariantList listValue(const QString &key) const;
    bool contains(const QString &key) const;

    void setValue(const QString &key, const QVariant &value);

    // Typed access through the keys of SettingsKeys.h.
    template <typename T>
    T value(const SettingsKey<T> &key) const
    {
        return value(key.string()).template value<T>();
    }
    template <typename T>
    void setValue(const SettingsKey<T> &key, const T &newValue)
    {
        setValue(key.string(), QVariant::fromValue(newValue));
    }
    void removeValue(const QString &key);

    // Calls `handler` at once with the current value and again after every
    // change of `key`, until `context` is destroyed.
    void observe(const QString &key, QObject *context, std::function<void(const QVariant &)> handler);

    QString filePath() const;
    // Writes the changes to the file now (they are also written soon after
    // each change on their own); a failed write is told once.
    void sync();

signals:
    void valueChanged(const QString &key, const QVariant &value);

private:
    QVariant convertToRegisteredType(const QString &key, const QVariant &stored) const;
    void keepAsideUnreadableFile();
    void scheduleSync();

    mutable std::recursive_mutex m_mutex;
    UserNotices &m_notices;
    QString m_filePath;
    std::unique_ptr<QSettings> m_settings;
    // False while the settings live in memory only, to leave an unreadable
    // file that could not be kept aside as it is.
    bool m_persistent = true;
    bool m_syncScheduled = false;
    QVariantMap m_defaults;
};
