#pragma once

#include <functional>

// The system's alert sound.
namespace SystemBeep {

void beep();

// Replaces the sound (tests count it) and returns the previous one; an empty
// function puts the system's back.
std::function<void()> setBeeper(std::function<void()> beeper);

} // namespace SystemBeep
