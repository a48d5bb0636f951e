#pragma once

#include "Models/Chat.h"

#include <chrono>
#include <functional>

// Tells the main window when a comment comes from a store room (any room but
// the arena), at most once every three seconds, for the title mark.
//
// Public API: detect(chat) returns true when the mark should be shown. Nothing
// is reported during the first three seconds after creation. Main thread only.

class StoreCommentDetectorType
{
public:
    virtual ~StoreCommentDetectorType() = default;
    virtual bool detect(const Chat &chat) = 0;
};

class StoreCommentDetector final : public StoreCommentDetectorType
{
public:
    // Monotonic, so that a change of the wall clock neither silences the
    // detector nor lets reports through early.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds quietPeriod{3000};

    explicit StoreCommentDetector(Clock clock = &std::chrono::steady_clock::now);

    bool detect(const Chat &chat) override;

private:
    Clock m_clock;
    std::chrono::steady_clock::time_point m_lastDetectionDate;
};
