#pragma once

#include "Controllers/CustomView/ScaledPictures.h"
#include "TableCellView.h"

#include <QImage>
#include <QUrl>
#include <optional>

class CellImageSource;
class ImageDownloader;

// What the icon column shows for a row.
class IconType
{
public:
    // A commenter, with the address of their icon when they have one.
    static IconType user(std::optional<QUrl> url) { return IconType(true, std::move(url)); }
    static IconType none() { return IconType(false, std::nullopt); }

    bool isUser() const { return m_user; }
    const std::optional<QUrl> &url() const { return m_url; }

private:
    IconType(bool user, std::optional<QUrl> url) : m_user(user), m_url(std::move(url)) {}
    bool m_user;
    std::optional<QUrl> m_url;
};

// The icon column: the commenter's icon drawn as a circle; the default user
// picture while it loads or when it cannot be loaded.
class IconTableCellView : public TableCellView
{
    Q_OBJECT
public:
    explicit IconTableCellView(QObject *parent = nullptr);

    void configure(const IconType &iconType);
    // Tests give a loader of their own.
    void setImageDownloader(ImageDownloader *downloader);

    // The picture the cell draws now; none for an empty icon.
    const std::optional<QImage> &iconImage() const { return m_image; }

    static constexpr int maximumRetryCount = 3;

protected:
    void paintContent(QPainter *painter, const QRect &rect, const QStyleOptionViewItem &option) const override;

private:
    void resetIcon();

    CellImageSource *m_images;
    std::optional<QImage> m_image;
    // The icons as drawn: round and at the cell's size.
    mutable ScaledPictures m_scaledIcons;
};
