#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The application's top-level windows from front to back, as far as it can
// be known here: the window system does not tell how its windows are
// stacked, so a window counts as brought to the front when it becomes the
// active window (a click on it, or the application activating it). A
// minimised or hidden window has left the stack of windows on screen and
// comes behind every window that is still there.
//
//   WindowOrder order;                 // watches activations from now on
//   order.frontToBack({a, b, c});      // the front-most first
//
// Main thread only.
class WindowOrder : public QObject
{
    Q_OBJECT
public:
    explicit WindowOrder(QObject *parent = nullptr);
    ~WindowOrder() override;

    // The position of `window` among the windows that were ever active, the
    // most recently activated at 0; -1 for one that never was.
    int activationIndex(const QWidget *window) const;

    // `windows` sorted front-most first: those on screen (shown and not
    // minimised) before the others, each group by the last activation, and
    // windows never active after those that were, in the order given.
    QList<QWidget *> frontToBack(const QList<QWidget *> &windows) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bringToFront(QWidget *window);

    // The most recently activated first.
    QList<QPointer<QWidget>> m_activated;
};
