#pragma once

#include <QString>
#include <QUrl>
#include <optional>

// A commenter's page on the service. Only registered users (all-digit ids)
// have one; an anonymous id never makes an address.
namespace UserPage {

// The service's main web host with the path "/user/" and the id as one
// percent-encoded path segment; none for an id that is not all digits.
std::optional<QUrl> url(const QString &userId);

// Opens the page in the user's browser; false when the id has none or it
// could not be opened.
bool open(const QString &userId);

} // namespace UserPage
