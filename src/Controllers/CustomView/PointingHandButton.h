#pragma once

#include <QPushButton>

// A flat, borderless button under a pointing-hand cursor: a link-like button
// (the live title, the provider, ad points, gifts). A button that holds views
// of its own in a layout asks for the room of that layout, not for the room
// of a push button.
class PointingHandButton : public QPushButton
{
    Q_OBJECT
public:
    explicit PointingHandButton(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};
