/*
 * Keeps a most-recent-first list of activated windows, fed by an application-wide event filter.
 * Each activation moves its window to the head of the list; frontToBack() looks windows up there
 * and combines that position with whether they are on screen. Entries are guarded pointers, so a
 * destroyed window leaves a null that look-ups skip and the next activation removes.
 */
#include "WindowOrder.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <tuple>

WindowOrder::WindowOrder(QObject *parent)
    : QObject(parent)
{
    // Every top-level widget hears WindowActivate when it becomes the active
    // window, whoever made it so; watching the application sees them all.
    qApp->installEventFilter(this);
    // The filter cannot hear an activation that happened before it was installed.
    if (QWidget *active = QApplication::activeWindow())
        bringToFront(active);
}

WindowOrder::~WindowOrder()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WindowOrder::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        // Its children hear the same event after it.
        if (widget->isWindow())
            bringToFront(widget);
    }
    return QObject::eventFilter(watched, event);
}

void WindowOrder::bringToFront(QWidget *window)
{
    m_activated.removeIf([window](const QPointer<QWidget> &known) { return !known || known == window; });
    m_activated.prepend(window);
}

int WindowOrder::activationIndex(const QWidget *window) const
{
    int index = 0;
    for (const QPointer<QWidget> &known : m_activated) {
        if (!known)
            continue;
        if (known == window)
            return index;
        ++index;
    }
    return -1;
}

QList<QWidget *> WindowOrder::frontToBack(const QList<QWidget *> &windows) const
{
    const auto key = [this](const QWidget *window) {
        const bool onScreen = window->isVisible() && !window->isMinimized();
        const int activation = activationIndex(window);
        // Tuples compare left to right and false sorts first: a visible window at index 3 gives
        // (false, 3) and precedes a minimised one at index 0, (true, 0).
        return std::make_tuple(!onScreen, activation < 0 ? std::numeric_limits<int>::max() : activation);
    };
    QList<QWidget *> ordered = windows;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&key](const QWidget *a, const QWidget *b) { return key(a) < key(b); });
    return ordered;
}
