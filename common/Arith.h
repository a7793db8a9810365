#pragma once
// The program's arithmetic words, spelled out once so every caller rounds the same way.
#include <cstdint>

// Round half to even (banker's rounding), as the stored files and sizes expect.
std::int64_t Round(double value);

// Round toward zero.
std::int64_t Trunc(double value);

// Integer division that rounds toward zero (C++ '/' already does; named for clarity at call sites).
constexpr std::int64_t Div(std::int64_t a, std::int64_t b) { return a / b; }

// a * b / c computed in 64 bits and rounded half away from zero; -1 when c is 0 or the result
// does not fit in 32 bits.
std::int32_t MulDiv(std::int32_t a, std::int32_t b, std::int32_t c);
