#pragma once

#include <QString>

// The application's private data directory (the handle-name database lives there).
class LoggerHelper
{
public:
    // Generic data location + "/" + the application id. Computed on every call.
    static QString applicationDirectoryPath();

    // Creates the directory (with missing parents) when nothing exists at its
    // path; logs the outcome, never reports to the caller.
    static void createApplicationDirectoryIfNotExists();
};
