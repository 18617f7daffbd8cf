// The one formatting module for numbers: every reply, message, report and file goes through it.
//
//  - format_general:  C's %g with six significant digits by default (1000000 -> "1e+06").
//  - format_shortest: the shortest text that reads back to the same double, with ".0" on whole
//                     values, positional between 1e-4 and 1e16 and the exponent form outside
//                     ("0.0001", "1e-05", "1e+16", "25.0"); "inf", "-inf" and "nan" as they are.
//  - format_fixed:    a fixed number of decimals, the exact binary value rounded halves to even.
//  - round_half_even: rounds to a number of decimals the same way (2.675 -> 2.67, 0.125 -> 0.12).
// Pure functions, safe from any thread.
#pragma once

#include <string>

namespace kelvoran_trading::platform {

std::string format_general(double value, int significant_digits = 6);
std::string format_shortest(double value);
std::string format_fixed(double value, int decimals);
double round_half_even(double value, int decimals = 0);

}  // namespace kelvoran_trading::platform
