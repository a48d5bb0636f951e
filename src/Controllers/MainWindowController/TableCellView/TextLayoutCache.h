#pragma once

#include "LaidOutText.h"

#include <QCache>
#include <cstdint>
#include <memory>

// The laid-out texts of the rows near the visible ones, by a key the owner
// gives each row (its message number): a row's text is laid out when it is
// first measured or drawn, and measuring it again and drawing it reuse that
// layout until its text, font, paragraph style or width changes, which lays
// it out anew. Bounded: the layouts used least recently go first.
class TextLayoutCache
{
public:
    explicit TextLayoutCache(int capacity);

    // `text` laid out at `width`: the one kept under `key` when it is the
    // layout of that, else a new one, kept from now on.
    std::shared_ptr<const LaidOutText> laidOut(int64_t key, const AttributedText &text, qreal width,
                                               LaidOutText::Lines lines = LaidOutText::Lines::wrapped);

    int count() const { return int(m_layouts.count()); }

private:
    struct Entry {
        std::shared_ptr<const LaidOutText> layout;
    };
    QCache<int64_t, Entry> m_layouts;
};
