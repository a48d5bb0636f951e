#pragma once

// The services every main window shares, made before the first window:
// the settings with their registered defaults, the account manager (whose
// first use reads the keychain inside a local event loop, which must not run
// in the middle of building a window), the handle-name store, the ranking
// poller and the notification presenter.
namespace SharedServices {

// Makes each of them once; later calls do nothing. Main thread, after the
// application object exists.
void prepare();

} // namespace SharedServices
