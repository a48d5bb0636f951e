#pragma once

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// Failures the user must know of that no window asked for: a local store
// that could not be read or written, a settings file kept aside, a
// keychain that would not keep the sign-in. Whoever meets one posts it;
// the application shows each notice once, as a system row of its front
// main window (or of the first window made, when none is open yet).
//
//   UserNotices::shared().post("handle-names-unwritable", text);  // any thread
//
// A notice is told once per run under its key: posting the same key again
// does nothing, so a store that fails on every write says so once.
class UserNotices : public QObject
{
    Q_OBJECT
public:
    static UserNotices &shared();

    UserNotices() = default;

    // Queues `text` under `key` unless that key was posted before in this
    // run; emits posted() on the main thread. Any thread.
    void post(const QString &key, const QString &text);

    // The notices posted and not yet shown, oldest first; they are shown by
    // whoever takes them. Any thread.
    QStringList takePending();

    bool wasPosted(const QString &key) const;

signals:
    // A notice is waiting; delivered on the main thread.
    void posted();

private:
    mutable QMutex m_mutex;
    QSet<QString> m_postedKeys;
    QStringList m_pending;
};
