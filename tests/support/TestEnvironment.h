#pragma once

#include <QString>

// Points every per-user location (settings, application directory, caches) at a
// fresh temporary folder so tests never touch the real user's files.
void prepareTestEnvironment();

// The temporary home created by prepareTestEnvironment().
QString testHomePath();
