#pragma once

#include <functional>

// Runs the event loop until `done` answers true or `timeoutMs` passed; true
// when done. Unlike QTest::qWaitFor it never sleeps between events, so a
// stream of many small events (a body in pieces) runs at full speed.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);
