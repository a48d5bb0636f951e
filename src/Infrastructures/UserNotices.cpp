#include "UserNotices.h"

#include "MainThread.h"

#include <QMutexLocker>
#include <QPointer>

UserNotices &UserNotices::shared()
{
    static UserNotices notices;
    return notices;
}

void UserNotices::post(const QString &key, const QString &text)
{
    {
        const QMutexLocker locker(&m_mutex);
        if (m_postedKeys.contains(key))
            return;
        m_postedKeys.insert(key);
        m_pending.append(text);
    }
    // Posted, never emitted in place: a store may report from inside a call
    // the window is still making.
    MainThread::post([notices = QPointer<UserNotices>(this)] {
        if (notices)
            emit notices->posted();
    });
}

QStringList UserNotices::takePending()
{
    const QMutexLocker locker(&m_mutex);
    QStringList pending;
    pending.swap(m_pending);
    return pending;
}

bool UserNotices::wasPosted(const QString &key) const
{
    const QMutexLocker locker(&m_mutex);
    return m_postedKeys.contains(key);
}
