#pragma once

#include <QLabel>

// A one-line plain-text label that asks for no more room than an ellipsis:
// given less than its text needs, it draws the text cut short with "…", so
// a long text never widens the window it is in. text() stays the whole text.
class ElidingLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidingLabel(QWidget *parent = nullptr);

    QSize minimumSizeHint() const override;
    // The text as drawn at the label's current width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
