#pragma once

#include <QImage>
#include <QWidget>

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
};
