#pragma once

#include <QMainWindow>

// The preference window. Escape (the cancel key) closes it; closing only
// hides it, so opening the preferences again shows the same window.
class PreferenceWindow : public QMainWindow
{
    Q_OBJECT
public:
    using QMainWindow::QMainWindow;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};
