#pragma once

#include <QString>

// Number forms of the connection diagnostic lines. They never follow the
// user's locale: the lines are read by people comparing logs across machines.
namespace DiagnosticText {

// Configured seconds and intervals: the shortest text that reads back to the
// same value, always with a decimal point ("0.0", "0.01", "300.0").
QString shortest(double value);

// Measured seconds with a fixed number of decimals ("%.1f", "%.3f").
QString fixed(double value, int decimals);

// Measured seconds that cannot be negative by meaning; clock steps and
// not-a-number print as zero.
QString fixedNonNegative(double value, int decimals);

QString boolean(bool value);

} // namespace DiagnosticText
