#pragma once

// The services every main window shares, made once at launch in one order,
// after the settings have their registered defaults and before the first
// window: the account manager (whose first use reads the keychain inside a
// local event loop, which must not run in the middle of building a window),
// the handle-name store, the notification presenter and the ranking poller.
// Their shared() accessors hand out what was made here.
namespace SharedServices {

// Makes each of them once; later calls do nothing. Main thread, after the
// application object exists.
void prepare();

} // namespace SharedServices
