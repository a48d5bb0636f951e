#pragma once

#include <QWidget>

// The window class of user windows: the application tells them from its
// other windows by it.
class UserWindow : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
