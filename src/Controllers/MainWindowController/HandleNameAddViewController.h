#pragma once

#include <QDialog>

// The sheet that sets a handle name for a user of a main window.
class HandleNameAddViewController : public QDialog
{
    Q_OBJECT
public:
    explicit HandleNameAddViewController(QWidget *parent = nullptr);
};
