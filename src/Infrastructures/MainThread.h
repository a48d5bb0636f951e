#pragma once

#include <functional>

class QObject;

// The stream client and its policies live on the main thread; these helpers
// state that and move work there.
namespace MainThread {

bool isCurrent();

// A call from another thread is a programming error: stops the program
// with a message naming `operation`.
void require(const char *operation);

// Runs `work` later on the main thread's event loop, after the caller has
// returned (also when called on the main thread). With a `context`, the work
// is dropped when the context is destroyed first.
void post(std::function<void()> work, QObject *context = nullptr);

// Runs `work` on the main thread: at once when called there (or before the
// application object exists), else posted to its event loop.
void run(std::function<void()> work);

} // namespace MainThread
