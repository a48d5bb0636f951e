#pragma once

#include <QString>
#include <cstdint>
#include <optional>

class UserDefaults;

// The build number of this program ("CFBundleVersion") and the check of it
// against the one of the last launch, kept in the settings.
namespace ApplicationVersion {

// The build number this program was built with, as text.
QString bundleVersion();

// A version text as a number: an optional "+" or "-", then ASCII digits
// only, within the 64-bit range.
std::optional<int64_t> parse(const QString &text);

// Logs the last and the current version (and whether this is the first
// launch or a newer build), then stores `currentVersion` as the last
// launched one when it is another. Without a current version, or when
// either text is no number, it logs the error and stores nothing.
void migrate(UserDefaults &defaults, const std::optional<QString> &currentVersion);

} // namespace ApplicationVersion
