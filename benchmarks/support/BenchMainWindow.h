#pragma once

#include "FakeMainWindowServices.h"

#include "Controllers/MainWindowController/MainViewController.h"
#include "Managers/HandleNameManager/HandleNameManager.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

// One main window on a scripted session, shown on the offscreen screen and
// connected to a live program, as the window benchmarks drive it: its
// detectors, store, clocks and cells are the real ones.
struct BenchMainWindow {
    QTemporaryDir directory;
    ScriptedNicoManager *session = nullptr;
    RecordingRankingManager ranking;
    RecordingNotificationPresenter notifications;
    std::unique_ptr<HandleNameManager> handleNames;
    std::unique_ptr<MainViewController> view;

    // `customize` may set up the session and the window's services (the
    // handle-name store is made by then) before the window is made.
    using Customize = std::function<void(ScriptedNicoManager &session, MainViewController::Services &services)>;
    explicit BenchMainWindow(const Customize &customize = {});

    int rowCount() const;
    // Runs the event loop for `milliseconds`.
    static void settle(int milliseconds = 200);
};
