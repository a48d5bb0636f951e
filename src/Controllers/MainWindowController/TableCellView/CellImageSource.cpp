#include "CellImageSource.h"

#include <memory>

CellImageSource::CellImageSource(ImageLoadOptions options, std::function<void()> arrived, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_arrived(std::move(arrived))
{
}

std::optional<QImage> CellImageSource::image(const QUrl &url)
{
    if (url.isEmpty())
        return m_options.placeholder;
    if (const auto found = m_entries.constFind(url); found != m_entries.constEnd())
        return found->image ? found->image : m_options.placeholder;
    if (m_entries.size() >= maximumAddresses)
        forgetAll();

    // The load target stands for the address; destroying it ends its load.
    auto *target = new QObject(this);
    m_entries.insert(url, Entry{target, std::nullopt});
    ImageDownloader *downloader = m_downloader ? m_downloader : &ImageDownloader::shared();
    const auto loading = std::make_shared<bool>(true);
    ImageLoadOptions options = m_options;
    // The placeholder is drawn by the cells themselves while nothing came in.
    options.placeholder.reset();
    downloader->load(target, url, options, [this, url, loading](const QImage &picture) {
        const auto entry = m_entries.find(url);
        if (entry == m_entries.end())
            return;
        entry->image = picture;
        // A picture from the caches comes before load() returns: the cell
        // being drawn shows it without another round.
        if (!*loading && m_arrived)
            m_arrived();
    });
    *loading = false;
    const Entry &entry = m_entries.value(url);
    return entry.image ? entry.image : m_options.placeholder;
}

void CellImageSource::forgetAll()
{
    for (const Entry &entry : std::as_const(m_entries))
        delete entry.target;
    m_entries.clear();
}
