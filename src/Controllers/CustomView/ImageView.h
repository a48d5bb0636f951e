#pragma once

#include <QImage>
#include <QWidget>

class QPainter;

// Shows one picture, scaled up or down to fit while keeping its proportions,
// centred. Layer-backed from the start: its layer's rounded corners and
// border (ViewLayer) apply to the picture. Pictures arrive through setImage,
// so an image loader hands them over without the view knowing it.
class ImageView : public QWidget
{
    Q_OBJECT
public:
    explicit ImageView(QWidget *parent = nullptr);

    QImage image() const { return m_image; }
    // A null image shows nothing.
    virtual void setImage(const QImage &image);

    // Draws `image` as the view does, fitted and centred in `bounds`, its
    // corners cut round with `cornerRadius` when that is above 0; for table
    // cells that paint pictures without a widget.
    static void paintImage(QPainter &painter, const QRectF &bounds, const QImage &image, qreal cornerRadius = 0);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
