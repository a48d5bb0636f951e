#pragma once

#include <QUrl>
#include <functional>

// Opens web pages in the user's browser. Only http and https addresses with
// a host open: an address from a comment or a setting must never start a
// local file, a script or another program.
namespace WebPageOpener {

// Hands the address to the desktop; false when it could not.
using Opener = std::function<bool(const QUrl &)>;

// False, with an error in the log, for any other address.
bool openUrl(const QUrl &url);

// Replaces what opens an accepted address (tests record it) and returns the
// previous opener; an empty opener puts the desktop's back.
Opener setOpener(Opener opener);

} // namespace WebPageOpener
