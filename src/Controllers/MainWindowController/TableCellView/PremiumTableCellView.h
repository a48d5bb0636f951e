#pragma once

#include "Controllers/CustomView/ScaledPictures.h"
#include "Models/Premium.h"
#include "TableCellView.h"

#include <QImage>
#include <optional>

// The premium column: a picture and the name of the commenter's premium.
class PremiumTableCellView : public TableCellView
{
    Q_OBJECT
public:
    using TableCellView::TableCellView;

    void configure(const std::optional<Premium> &premium);
    // Empties the cell (rows that are not comments).
    void clear();
    void setFontSize(const std::optional<double> &fontSize) { m_fontSize = fontSize; }

    // The picture's asset name; none for no premium.
    static std::optional<QString> imageName(const std::optional<Premium> &premium);

    const std::optional<QString> &premiumImageName() const { return m_imageName; }
    QString premiumLabelText() const { return m_label; }
    std::optional<double> fontSize() const { return m_fontSize; }

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    std::optional<QString> m_imageName;
    QImage m_image;
    mutable ScaledPictures m_scaledImages{256 * 1024};
    QString m_label;
    std::optional<double> m_fontSize;
};
