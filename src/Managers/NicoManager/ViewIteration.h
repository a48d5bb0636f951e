#pragma once

#include "Infrastructures/AppError.h"
#include "Infrastructures/Async/Scheduler.h"

#include <functional>

// One View request with its segment children: shared by the View fetch, its
// segments, the segment message handler and the end-drain deadline.
struct ViewIteration {
    // Ends the View's entry stream from outside: normally with a null error,
    // else with the error. Bound when the entry stream is opened.
    std::function<void(const ErrorPtr &)> stop;
    // The first segment failure of this View.
    ErrorPtr failure;
    // A segment of this View carried the program-ended state.
    bool programEnded = false;
    // Segment children started and not yet finished.
    int pendingSegments = 0;
    // Segment failures ignored because the program had ended.
    int failedSegments = 0;
    // The armed end-drain deadline.
    ScheduledWork endDeadline;

    // Keeps the first failure and ends the entry stream with it.
    void fail(const ErrorPtr &error)
    {
        if (failure)
            return;
        failure = error;
        if (stop)
            stop(error);
    }
};
