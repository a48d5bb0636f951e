#pragma once

#include <QObject>
#include <functional>

class QWidget;
class QWindow;

// Lets the user drag a window by any part of it that does not take the press
// itself (a label, a margin, a plain panel): a left-button press that no child
// accepted starts the window system's move.
class MovableByBackground : public QObject
{
    Q_OBJECT
public:
    // Starts the system move of a window; false when the platform cannot.
    using SystemMove = std::function<bool(QWindow *)>;

    // Makes the window that holds `widget` movable; the helper lives as long
    // as the window. Nothing without a widget. Installing twice changes nothing.
    static MovableByBackground *install(QWidget *widget);

    // Tests see the move this way; the default asks the window system.
    void setSystemMove(SystemMove systemMove);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit MovableByBackground(QWidget *window);

    QWidget *m_window;
    SystemMove m_systemMove;
};
