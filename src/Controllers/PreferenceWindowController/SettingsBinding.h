#pragma once

#include "Infrastructures/SettingsKey.h"

class QAbstractButton;
class QAbstractSlider;
class QButtonGroup;
class QLabel;
class UserDefaults;

// Two-way bindings of preference controls to the user-defaults store: a
// control shows the stored value at once and again after every change of
// its key, wherever that change was made; what the user does with the
// control is written to exactly that key. A change shown from the store is
// never written back. Each binding lives as long as its control.
namespace SettingsBinding {

// A check box and a Bool key.
void bind(QAbstractButton *checkBox, const SettingsKey<bool> &key, UserDefaults &defaults);
// A slider and an Int key; a stored value outside the slider's range shows
// at the nearest end and is written only when the user moves the slider.
void bind(QAbstractSlider *slider, const SettingsKey<int> &key, UserDefaults &defaults);
// Radio buttons and an Int key: each button's id in the group is the value
// it stands for. A stored value no button stands for leaves none checked.
void bind(QButtonGroup *group, const SettingsKey<int> &key, UserDefaults &defaults);
// A label that shows an Int key as a number (shown only, never written).
void bind(QLabel *label, const SettingsKey<int> &key, UserDefaults &defaults);

} // namespace SettingsBinding
