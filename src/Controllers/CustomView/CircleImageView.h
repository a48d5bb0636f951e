#pragma once

#include "ImageView.h"

// An image view drawn as a circle (an ellipse's width and height being
// equal): its corners are rounded with half its smaller side, again after
// every change of its size.
class CircleImageView : public ImageView
{
    Q_OBJECT
public:
    explicit CircleImageView(QWidget *parent = nullptr);

    // Half of the smaller of `size`'s width and height.
    static qreal cornerRadius(const QSizeF &size);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateCornerRadius();
};
