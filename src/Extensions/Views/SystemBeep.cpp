/*
 * Plays the system's alert sound, or calls a replacement kept in a function-local static that
 * setBeeper swaps for the whole process.
 */
#include "SystemBeep.h"

#include <QApplication>
#include <utility>

namespace SystemBeep {

namespace {
std::function<void()> &currentBeeper()
{
    static std::function<void()> beeper;
    return beeper;
}
} // namespace

void beep()
{
    if (const auto &beeper = currentBeeper())
        beeper();
    else
        QApplication::beep();
}

std::function<void()> setBeeper(std::function<void()> beeper)
{
    return std::exchange(currentBeeper(), std::move(beeper));
}

} // namespace SystemBeep
