#pragma once

#include "Infrastructures/TimeSource.h"

#include <map>
#include <memory>

// A time source that moves only when the test says so. Work items run in
// the order of their due times, each with the clock set to its due time.
class ManualTimeSource final : public TimeSource
{
public:
    explicit ManualTimeSource(double uptime = 1000.0,
                              QDateTime date = QDateTime(QDate(2026, 12, 21), QTime(12, 0), Qt::UTC));
    ~ManualTimeSource() override;

    double uptime() const override { return m_uptime; }
    QDateTime currentDate() const override;
    std::unique_ptr<Work> schedule(double seconds, std::function<void()> work) override;

    // Moves both clocks forward by `seconds`, running every item that falls due.
    void advance(double seconds);
    // Runs the items already due (those scheduled with no delay).
    void runDue() { advance(0); }
    // Sets the uptime without moving the wall clock or running anything
    // (a clock that steps backwards, for instance).
    void setUptime(double uptime) { m_uptime = uptime; }

    int scheduledCount() const { return int(m_items->size()); }
    // Seconds until the earliest item is due; negative when none is scheduled.
    double nextDueIn() const;

private:
    struct Item {
        std::function<void()> work;
    };
    using Items = std::multimap<std::pair<double, quint64>, Item>;
    class Handle;

    double m_uptime;
    double m_startUptime;
    QDateTime m_startDate;
    quint64 m_sequence = 0;
    std::shared_ptr<Items> m_items = std::make_shared<Items>();
};
