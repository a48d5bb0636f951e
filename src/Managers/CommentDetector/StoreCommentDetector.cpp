#include "StoreCommentDetector.h"

StoreCommentDetector::StoreCommentDetector(Clock clock)
    : m_clock(std::move(clock))
    , m_lastDetectionDate(m_clock())
{
}

bool StoreCommentDetector::detect(const Chat &chat)
{
    const auto now = m_clock();
    // A store-room comment that is not reported does not extend the quiet period.
    if (now - m_lastDetectionDate > quietPeriod && chat.roomPosition != RoomPosition::arena) {
        m_lastDetectionDate = now;
        return true;
    }
    return false;
}
