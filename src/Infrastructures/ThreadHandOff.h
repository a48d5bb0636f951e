#pragma once

#include <functional>

// Work handed to another thread through Qt (a thread pool, a call queued to
// the main thread) is ordered by Qt's own locks. Qt is not built with the
// race detector, so it cannot see those locks, and everything the work reads
// of what the handing thread wrote would look like a race to it. Work wrapped
// here tells the detector about that order; without the detector the wrapper
// only runs the work.
namespace ThreadHandOff {

// Call on the handing thread once `work` is complete, right before giving it
// to Qt; the returned function runs `work` on the receiving thread.
std::function<void()> wrap(std::function<void()> work);

} // namespace ThreadHandOff
