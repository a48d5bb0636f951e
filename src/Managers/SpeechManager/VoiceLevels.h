#pragma once

#include "Extensions/FloatText.h"

#include <QString>

// The reading speed, 1.0 (normal) to 2.0, and what it means to the speech
// engine and to the system voice.
struct VoiceSpeed
{
    float value = 1.0f;

    QString text() const { return shortestFloatText(value); }
    // 1.0 to 1.7: the engine's own speed factor grows slower than ours.
    float engineSpeedScale() const { return (value - 1.0f) * 0.7f + 1.0f; }
    // 0.5 to 0.75 on the system voice's 0-to-1 scale (0.5 is its normal pace).
    float systemRate() const { return (value - 1.0f) * 0.25f + 0.5f; }
};

// The reading volume, 0 to 100.
struct VoiceVolume
{
    int value = 100;

    QString text() const { return QString::number(value); }
    float engineVolumeScale() const { return float(value) / 100.0f; }
    float systemVolume() const { return float(value) / 100.0f; }
};
