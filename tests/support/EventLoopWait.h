#pragma once

#include <functional>

// Runs the event loop until `done` answers true or `timeoutMs` passed; true
// when done. Unlike QTest::qWaitFor it never sleeps between events, so a
// stream of many small events (a body in pieces) runs at full speed.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Runs the event loop until every call and event posted before this one has
// been handled (a marker posted now comes after them); true when it got there.
// What those calls post in turn may still be waiting.
bool runPostedEvents(int timeoutMs = 5000);

// Runs the event loop until `done` answers true or `timeoutMs` passed, asking
// `done` once every `intervalMs`: for the state of another program, which
// sends this one no event when it changes (and would not want to be asked
// after every event of this one).
bool pollUntil(const std::function<bool()> &done, int intervalMs, int timeoutMs);
