#pragma once

#include "Models/BrowserInUseType.h"

#include <QString>
#include <functional>
#include <optional>

class QObject;

// Reads the address of the current tab of the user's web browser. The
// observer that follows the browser and the main window's grab action hold
// the reader through this interface (the real one is BrowserHelper).
class BrowserHelperType
{
public:
    // The address text, or nothing when none could be read.
    using Completion = std::function<void(const std::optional<QString> &url)>;

    virtual ~BrowserHelperType() = default;

    // Never waits for the browser: `completion` runs exactly once, later, on
    // the main thread, unless `context` (when given) is destroyed first.
    virtual void extractUrl(BrowserInUseType browser, QObject *context, Completion completion) = 0;
};
