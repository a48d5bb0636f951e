#include "GeneralViewController.h"

GeneralViewController::GeneralViewController(QWidget *parent)
    : QWidget(parent)
{
}
