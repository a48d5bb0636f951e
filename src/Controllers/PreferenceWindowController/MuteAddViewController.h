#pragma once

#include <QDialog>

// The sheet that adds a mute entry.
class MuteAddViewController : public QDialog
{
    Q_OBJECT
public:
    explicit MuteAddViewController(QWidget *parent = nullptr);
};
