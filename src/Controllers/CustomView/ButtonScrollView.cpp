/*
 * Floats two paging buttons over a scroll area, shows them on pointer movement and hides them
 * after a pause. Hover moves restart the hide timer through mouseMoved(), while entering a button
 * stops it and sets m_isMouseOnButtons, which holds the timer off until the pointer leaves.
 * Positions are worked out anew when this view or the area's viewport is resized; the enabled
 * state follows the scroll bar once observation is on. The area and addButtons() may come in
 * either order, since the layout runs after both.
 */
#include "ButtonScrollView.h"

#include "Extensions/Views/ScrollAreaScrolling.h"
#include "Images.h"
#include "Infrastructures/Logger.h"
#include "L10n.h"
#include "LongPressButton.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QIcon>
#include <QPixmap>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Distances of the buttons from the area's edges.
constexpr int buttonRightMargin = 20;
constexpr int buttonTopMargin = 8;
constexpr int buttonBottomMargin = 8;
// How far from an end the area must be before the button towards it is of use.
constexpr double enabledDistance = 16;
// Room between a sized button's edge and its picture.
constexpr int iconPadding = 12;

} // namespace

ButtonScrollView::ButtonScrollView(QWidget *parent)
    : QWidget(parent)
    , m_upButton(new LongPressButton(this))
    , m_downButton(new LongPressButton(this))
{
    // Hover moves reach this view for every move over it or any widget inside
    // it, the buttons included: the area watched for the auto-hide.
    setAttribute(Qt::WA_Hover);
    m_upButton->hide();
    m_downButton->hide();
}

ButtonScrollView::~ButtonScrollView()
{
    LOG_DEBUG("deinit");
}

void ButtonScrollView::setScrollArea(QAbstractScrollArea *area)
{
    // Setting the same area again changes nothing; null only ends the watch on the old viewport
    // and leaves this view without an area.
    if (area == m_scrollArea)
        return;
    if (m_scrollArea)
        m_scrollArea->viewport()->removeEventFilter(this);
    m_scrollArea = area;
    if (!area)
        return;
    if (!layout()) {
        auto *fill = new QVBoxLayout(this);
        fill->setContentsMargins(0, 0, 0, 0);
    }
    if (layout()->indexOf(area) < 0)
        layout()->addWidget(area);
    // The viewport moves down when the area's header takes its height: the
    // up button follows it.
    area->viewport()->installEventFilter(this);
    // An area added later would lie above the buttons and cover them, so they are lifted again.
    m_upButton->raise();
    m_downButton->raise();
    // Observation may have been asked for before there was an area, or on the previous one; the
    // connections are made to the new scroll bar here.
    if (m_isBoundsChangeObserving)
        observeScrollBar();
    layoutButtons();
}

void ButtonScrollView::addButtons(std::optional<int> size)
{
    if (m_buttonsAdded)
        return;
    m_buttonsAdded = true;
    m_buttonSize = size;
    placeButton(m_upButton, true, size);
    placeButton(m_downButton, false, size);
    layoutButtons();
}

void ButtonScrollView::placeButton(LongPressButton *button, bool isUp, std::optional<int> size)
{
    button->setIcon(QIcon(QPixmap::fromImage(
        Images::image(isUp ? QStringLiteral("arrow_upward_black") : QStringLiteral("arrow_downward_black")))));
    button->setToolTip(isUp ? L10n::scrollUpButton() : L10n::scrollDownButton());
    if (size) {
        button->setFixedWidth(*size);
        // The picture is 12 smaller than the button but at least 8: a size of 32 gives 20, and 16
        // gives 8 instead of 4.
        const int side = std::max(8, *size - iconPadding);
        button->setIconSize(QSize(side, side));
    }
    button->setScheduler(m_scheduler);

    // Each button pages on a click and jumps to its end on a long press.
    using Scroll = void (*)(QAbstractScrollArea *);
    const Scroll page = isUp ? &scrollUpPage : &scrollDownPage;
    // The callbacks check this guarded pointer and do nothing once the view is destroyed.
    const QPointer<ButtonScrollView> self(this);
    button->setOnPressed([self, page] {
        if (self && self->m_scrollArea)
            page(self->m_scrollArea);
    });
    if (isUp) {
        button->setOnLongPressed([self] {
            if (self)
                self->scrollToTop();
        });
    } else {
        button->setOnLongPressed([self] {
            if (self && self->m_scrollArea)
                scrollToBottom(self->m_scrollArea);
        });
    }
    button->setOnMouseEntered([self] {
        if (self)
            self->mouseEnteredButtons();
    });
    button->setOnMouseExited([self] {
        if (self)
            self->m_isMouseOnButtons = false;
    });
    button->raise();
}

void ButtonScrollView::layoutButtons()
{
    if (!m_buttonsAdded)
        return;
    // The up button moves down by the area's top inset, so it stays below a header; without an
    // area the inset is 0.
    const int topInset = m_scrollArea ? int(scrollGeometry(m_scrollArea).topInset) : 0;
    for (LongPressButton *button : {m_upButton, m_downButton}) {
        const QSize hint = button->sizeHint();
        const int buttonWidth = m_buttonSize.value_or(hint.width());
        // In a view 400 wide and 300 high, a button 32 wide and 24 high stands at x 348 (400 - 20
        // - 32). The down button's y is 268 (300 - 8 - 24); the up button's is 38 with an inset of
        // 30.
        const int x = width() - buttonRightMargin - buttonWidth;
        const int y = button == m_upButton ? buttonTopMargin + topInset
                                           : height() - buttonBottomMargin - hint.height();
        button->setGeometry(x, y, buttonWidth, hint.height());
    }
}

void ButtonScrollView::updateButtonsEnabled()
{
    if (!m_scrollArea)
        return;
    const ScrollGeometry geometry = scrollGeometry(m_scrollArea);
    // The inset is added because the visible top is negative at rest under a header: with an inset
    // of 30, a top of -30 counts as 0 and disables the button, while -14 counts as 16 and enables
    // it.
    m_upButton->setEnabled(geometry.visibleRect.top() + geometry.topInset >= enabledDistance);
    // Strictly more must remain here: for a document of 1000, a visible bottom of 984 disables the
    // button and 983 enables it.
    m_downButton->setEnabled(geometry.documentHeight > geometry.visibleRect.bottom() + enabledDistance);
}

void ButtonScrollView::hideButtons()
{
    m_hideButtonsTimer.cancel();
    m_upButton->hide();
    m_downButton->hide();
}

void ButtonScrollView::showButtons()
{
    // Hover moves can come before addButtons(), when the buttons have neither picture nor place.
    if (!m_buttonsAdded)
        return;
    m_upButton->show();
    m_downButton->show();
}

void ButtonScrollView::observeBoundsChangeNotification()
{
    if (m_isBoundsChangeObserving)
        return;
    m_isBoundsChangeObserving = true;
    observeScrollBar();
}

void ButtonScrollView::observeScrollBar()
{
    // The old connections go first, so a replaced area no longer triggers updates and a repeated
    // call does not connect twice.
    disconnect(m_valueObservation);
    disconnect(m_rangeObservation);
    if (!m_scrollArea)
        return;
    const QScrollBar *vertical = m_scrollArea->verticalScrollBar();
    m_valueObservation = connect(vertical, &QScrollBar::valueChanged, this, &ButtonScrollView::updateButtonsEnabled);
    m_rangeObservation = connect(vertical, &QScrollBar::rangeChanged, this, &ButtonScrollView::updateButtonsEnabled);
}

void ButtonScrollView::scrollToTop()
{
    if (m_scrollArea)
        ::scrollToTop(m_scrollArea);
}

void ButtonScrollView::setScheduler(std::shared_ptr<Scheduler> scheduler)
{
    m_scheduler = std::move(scheduler);
    m_upButton->setScheduler(m_scheduler);
    m_downButton->setScheduler(m_scheduler);
}

void ButtonScrollView::mouseMoved()
{
    if (m_isMouseOnButtons)
        return;
    // Each move drops the running countdown and starts a full one, so the delay counts from the
    // last move.
    m_hideButtonsTimer.cancel();
    showButtons();
    m_hideButtonsTimer = m_scheduler->schedule(hideButtonsDelaySeconds, [this] { hideButtons(); });
}

void ButtonScrollView::mouseEnteredButtons()
{
    m_isMouseOnButtons = true;
    m_hideButtonsTimer.cancel();
    showButtons();
}

bool ButtonScrollView::event(QEvent *event)
{
    if (event->type() == QEvent::HoverMove)
        mouseMoved();
    return QWidget::event(event);
}

bool ButtonScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only noticed, not consumed: the result is the base class's, so the viewport
    // still handles its resize.
    if (m_scrollArea && watched == m_scrollArea->viewport() && event->type() == QEvent::Resize)
        layoutButtons();
    return QWidget::eventFilter(watched, event);
}

void ButtonScrollView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    hideButtons();
    // Reset here as well as on a button's exit: left set, it would make mouseMoved() return early
    // on the next visit, and the buttons would not appear.
    m_isMouseOnButtons = false;
}

void ButtonScrollView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}
