/*
 * Hands out shared layouts by key and builds a new one when the text, width or line mode asked for
 * no longer matches.
 */
#include "TextLayoutCache.h"

TextLayoutCache::TextLayoutCache(int capacity)
    : m_layouts(capacity)
{
}

std::shared_ptr<const LaidOutText> TextLayoutCache::laidOut(int64_t key, const AttributedText &text, qreal width,
                                                            LaidOutText::Lines lines)
{
    if (const Entry *kept = m_layouts.object(key); kept && kept->layout->isLayoutOf(text, width, lines))
        return kept->layout;
    auto layout = std::make_shared<const LaidOutText>(text, width, lines);
    // The cache may drop this entry at once or later; the shared pointer keeps the layout alive
    // for the caller.
    m_layouts.insert(key, new Entry{layout});
    return layout;
}
