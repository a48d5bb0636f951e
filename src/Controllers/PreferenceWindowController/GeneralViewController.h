#pragma once

#include <QWidget>

// The general preferences pane.
class GeneralViewController : public QWidget
{
    Q_OBJECT
public:
    explicit GeneralViewController(QWidget *parent = nullptr);
};
