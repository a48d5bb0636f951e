#pragma once

#include <QPushButton>

// A flat, borderless button under a pointing-hand cursor: a link-like button
// (the live title, the provider, ad points, gifts).
class PointingHandButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PointingHandButton(QWidget *parent = nullptr);
};
