#pragma once

#include <QLabel>

// The room of a tab's marks: a label beside the tab's title that is always
// as wide as every mark at once, so that marks coming and going every few
// seconds never change the tab's width nor move its close button from under
// the pointer. Clicks and tips go through it to the tab.
class TabMarkSlot : public QLabel
{
    Q_OBJECT
public:
    // `alignment` puts the marks next to the title.
    TabMarkSlot(Qt::Alignment alignment, QWidget *parent = nullptr);

    void setMarks(const QString &marks) { setText(marks); }

    QSize sizeHint() const override { return m_room; }
    QSize minimumSizeHint() const override { return m_room; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void reserveRoom();

    QSize m_room;
};
