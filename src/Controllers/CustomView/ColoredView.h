#pragma once

#include <QColor>
#include <QWidget>

// A view filled with one colour (a row's room-position bar).
class ColoredView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QColor fillColor READ fillColor WRITE setFillColor)
public:
    // The system's neutral grey, until a colour is set.
    static QColor defaultFillColor();

    explicit ColoredView(QWidget *parent = nullptr);

    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fillColor = defaultFillColor();
};
