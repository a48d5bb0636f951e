#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>

// Programs the browser following leaves alone for a while: one just opened
// from the browser, and one whose window just closed (so that a browser tab
// still showing it does not open it again).
//
// Public API (main thread):
// - add(liveProgramId, durationSeconds): ignore the program until now plus
//   the duration. The same id may be added several times.
// - isIgnored(liveProgramId): whether some entry for it has not expired.
// An entry expires at its untilDate: at that instant it no longer counts.
// Expired entries are dropped at the start of both calls.
class IgnoreLiveRegistryType
{
public:
    virtual ~IgnoreLiveRegistryType() = default;
    virtual void add(const QString &liveProgramId, double durationSeconds) = 0;
    virtual bool isIgnored(const QString &liveProgramId) = 0;
};

class IgnoreLiveRegistry final : public IgnoreLiveRegistryType
{
public:
    struct IgnoreLive {
        QDateTime untilDate;
        QString liveProgramId;
    };

    using Clock = std::function<QDateTime()>;

    // `clock` tells the current time (tests hand in their own).
    explicit IgnoreLiveRegistry(Clock clock = &QDateTime::currentDateTimeUtc);

    void add(const QString &liveProgramId, double durationSeconds) override;
    bool isIgnored(const QString &liveProgramId) override;

    // In insertion order.
    const QList<IgnoreLive> &ignoreLives() const { return m_ignoreLives; }

private:
    void purgeExpired(const QDateTime &now);

    Clock m_clock;
    QList<IgnoreLive> m_ignoreLives;
};
