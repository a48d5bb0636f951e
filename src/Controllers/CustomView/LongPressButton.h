#pragma once

#include "Infrastructures/Async/Scheduler.h"

#include <QPushButton>
#include <functional>
#include <memory>

// A push button that tells a click from a long press: released within half a
// second it calls `onPressed` at the release; held for half a second it calls
// `onLongPressed` once, at that moment, and nothing at the release. A disabled
// button calls neither. The button's own click handling is not used.
class LongPressButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr double longPressSeconds = 0.5;

    explicit LongPressButton(QWidget *parent = nullptr);
    ~LongPressButton() override;

    void setOnPressed(std::function<void()> handler) { m_onPressed = std::move(handler); }
    void setOnLongPressed(std::function<void()> handler) { m_onLongPressed = std::move(handler); }
    void setOnMouseEntered(std::function<void()> handler) { m_onMouseEntered = std::move(handler); }
    void setOnMouseExited(std::function<void()> handler) { m_onMouseExited = std::move(handler); }

    // The long-press timer's clock (the main loop's unless set).
    void setScheduler(std::shared_ptr<Scheduler> scheduler) { m_scheduler = std::move(scheduler); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void longPressTimerFired();

    std::function<void()> m_onPressed;
    std::function<void()> m_onLongPressed;
    std::function<void()> m_onMouseEntered;
    std::function<void()> m_onMouseExited;
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::main();
    // Pending while the button is held and the long press has not fired.
    ScheduledWork m_timer;
};
