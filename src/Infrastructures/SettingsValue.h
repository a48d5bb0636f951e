#pragma once

#include <QVariant>
#include <QVariantList>
#include <cstdint>
#include <optional>

// Reads a setting's value as the type its observers expect, strictly: a
// value of another type is no value at all, so an observer leaves things as
// they are instead of applying a coerced guess. Values arrive as written in
// this process (bool, int, double, lists) or as the settings file gives them
// back after a restart (their text form); both forms are accepted.
namespace SettingsValue {

// A number with an exact integer value.
std::optional<int64_t> integer(const QVariant &value);
// A Boolean, or a number that is 0 or 1.
std::optional<bool> boolean(const QVariant &value);
// A number that a 32-bit float represents exactly.
std::optional<float> float32(const QVariant &value);
// A list whose every element maps texts to texts (the mute lists).
std::optional<QVariantList> textDictionaryArray(const QVariant &value);

} // namespace SettingsValue
