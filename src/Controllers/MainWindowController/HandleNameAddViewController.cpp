#include "HandleNameAddViewController.h"

HandleNameAddViewController::HandleNameAddViewController(QWidget *parent)
    : QDialog(parent)
{
    // A sheet: it blocks only the window it is attached to.
    setWindowModality(Qt::WindowModal);
}
