#pragma once

#include <QString>

// The shortest decimal text that reads back as the same float, always with a
// fractional part ("1.0", "1.35"). Independent of the locale.
QString shortestFloatText(float value);
