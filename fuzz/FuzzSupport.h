#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// What every target does before its first input and how it reports a broken
// property: the sanitizers catch memory faults, these catch wrong answers.
namespace FuzzSupport {

// Once per process: every log line is built (so its formatting runs) and
// dropped, and the per-user folders point at a fresh temporary directory, so
// settings are read as their defaults and no user file is touched.
void prepare();

// Stops the run with `what` on stderr when `condition` is false; libFuzzer
// keeps the input that did it.
void require(bool condition, const char *what);

// The fuzzer's bytes as a byte array (a deep copy, so ASan sees overreads).
QByteArray bytes(const uint8_t *data, size_t size);

// For targets of several kinds of input: prepares, then hands the input
// without its first byte to the check that byte picks (modulo their number).
// Empty inputs are skipped. Returns what libFuzzer expects.
using Check = void (*)(const QByteArray &body);
int runPickedCheck(const uint8_t *data, size_t size, std::initializer_list<Check> checks);

} // namespace FuzzSupport
