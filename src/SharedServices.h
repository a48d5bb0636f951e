#pragma once

// The services every main window shares, made once at launch in one order,
// after the settings have their registered defaults and before the first
// window: the account manager (which asks the keychain for the stored token
// as it is made, so the answer is on its way while the window is built),
// the handle-name store, the notification presenter and the ranking poller.
// Their shared() accessors hand out what was made here.
namespace SharedServices {

// Makes each of them once; later calls do nothing. Main thread, after the
// application object exists.
void prepare();

} // namespace SharedServices
