#pragma once

#include "Infrastructures/AppError.h"

#include <QNetworkReply>

// The URL-loading code that stands for a Qt network error, so that every
// caller reads transfer failures the same way whatever the platform.
UrlError::Code urlErrorCode(QNetworkReply::NetworkError error);

// True for the errors Qt raises from a response's status code (404, 500, ...):
// those are the status validation's business, not transfer failures.
bool isHttpStatusError(QNetworkReply::NetworkError error);
