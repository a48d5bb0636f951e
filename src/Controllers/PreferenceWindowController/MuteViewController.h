#pragma once

#include <QWidget>

// The mute preferences pane.
class MuteViewController : public QWidget
{
    Q_OBJECT
public:
    explicit MuteViewController(QWidget *parent = nullptr);
};
