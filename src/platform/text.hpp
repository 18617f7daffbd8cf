// Unicode-aware text folding shared by everything that compares instrument names.
//
// Symbol names are compared after case folding and after dropping every character that is not a
// letter or a digit, so that "Volatility 75 (1s) Index" and "volatility751sindex" are the same
// instrument. The gateway's symbol resolution and the watch-list rules use these functions, never a
// second copy.
//
// Method: the text is decoded from UTF-8 here (an invalid byte becomes U+FFFD, which is neither a
// letter nor a digit); each code point is lowered with `towlower_l` and classified with `iswalnum_l`
// under a C.UTF-8 locale built once by this module, so the result never depends on the process
// locale. A small table adds the full case foldings that simple lowering misses (the sharp s folds to
// "ss", the final sigma to sigma, the micro sign to mu, the Latin ligatures to their letters, ...).
// ASCII characters, whose lowering and classification are the same in every locale, skip the locale.
// Without a C.UTF-8 locale on the machine, only ASCII letters are lowered and only ASCII letters and
// digits are kept, plus the table. Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace kelvoran_trading::platform {

// The case-folded text, UTF-8 in and out; characters that are not letters are kept as they are.
std::string fold_case(std::string_view text);

// The case-folded text keeping only letters and digits: the comparison key of instrument names.
std::string normalize_symbol(std::string_view text);

}  // namespace kelvoran_trading::platform
