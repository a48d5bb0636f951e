/*
 * Queues address reads and completes them one at a time, oldest first.
 */
#include "FakeBrowserHelper.h"

#include <algorithm>

void FakeBrowserHelper::extractUrl(BrowserInUseType browser, QObject *context, Completion completion)
{
    // A QPointer turns null when its object dies, so hasContext is what tells a dead context from
    // one never given.
    m_reads.push_back({browser, context, context != nullptr, std::move(completion), false});
}

int FakeBrowserHelper::pendingCount() const
{
    return int(std::count_if(m_reads.cbegin(), m_reads.cend(), [](const Read &read) { return !read.answered; }));
}

void FakeBrowserHelper::answer(const std::optional<QString> &url)
{
    const auto read = std::find_if(m_reads.begin(), m_reads.end(), [](const Read &r) { return !r.answered; });
    if (read == m_reads.end())
        return;
    read->answered = true;
    if (read->hasContext && !read->context)
        return;
    // A copy, because the completion may ask for another read, and growing m_reads would move the
    // stored one.
    const Completion completion = read->completion;
    completion(url);
}
