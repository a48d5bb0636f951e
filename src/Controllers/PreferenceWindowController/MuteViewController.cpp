#include "MuteViewController.h"

MuteViewController::MuteViewController(QWidget *parent)
    : QWidget(parent)
{
}
