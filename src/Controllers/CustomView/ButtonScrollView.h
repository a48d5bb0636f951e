#pragma once

#include "Infrastructures/Async/Scheduler.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class LongPressButton;
class QAbstractScrollArea;

// A scroll area with two floating buttons over its content: up pages up and,
// held, jumps to the top; down pages down and, held, jumps to the end. The
// buttons appear while the pointer moves over the area and disappear 3
// seconds after it last moved, unless it rests on a button.
//
// The view holds the scroll area (the comment table) and lays it out over its
// whole rectangle; the buttons are its children, kept above the area. An
// owner sets it up once with addButtons(32), updateButtonsEnabled(),
// hideButtons() and observeBoundsChangeNotification(), in this order.
class ButtonScrollView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double hideButtonsDelaySeconds = 3.0;

    explicit ButtonScrollView(QWidget *parent = nullptr);
    ~ButtonScrollView() override;

    // Takes `area` as the scrolled content: becomes its parent and fills
    // itself with it.
    void setScrollArea(QAbstractScrollArea *area);
    QAbstractScrollArea *scrollArea() const { return m_scrollArea; }

    LongPressButton *upButton() const { return m_upButton; }
    LongPressButton *downButton() const { return m_downButton; }

    // Places both buttons, each `size` wide when given (else as wide as it
    // asks); a second call leaves them as they are.
    void addButtons(std::optional<int> size);
    // Up is enabled once the area is 16 points or more from its top; down
    // while more than 16 points of the document lie below the visible part.
    void updateButtonsEnabled();
    void hideButtons();
    // From now on every scroll and every change of the document's extent
    // updates the buttons' enabled state.
    void observeBoundsChangeNotification();
    void scrollToTop();

    bool isBoundsChangeObserving() const { return m_isBoundsChangeObserving; }
    bool isMouseOnButtons() const { return m_isMouseOnButtons; }

    // The clock of the hide timer and of the buttons' long press (the main
    // loop's unless set).
    void setScheduler(std::shared_ptr<Scheduler> scheduler);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton(LongPressButton *button, bool isUp, std::optional<int> size);
    void layoutButtons();
    void mouseMoved();
    void mouseEnteredButtons();
    void showButtons();
    void observeScrollBar();

    LongPressButton *m_upButton;
    LongPressButton *m_downButton;
    QPointer<QAbstractScrollArea> m_scrollArea;
    bool m_buttonsAdded = false;
    std::optional<int> m_buttonSize;
    bool m_isBoundsChangeObserving = false;
    QMetaObject::Connection m_valueObservation;
    QMetaObject::Connection m_rangeObservation;
    std::shared_ptr<Scheduler> m_scheduler = Scheduler::main();
    ScheduledWork m_hideButtonsTimer;
    bool m_isMouseOnButtons = false;
};
