// The names of a list that come closest to a mistyped one, for the "did you mean" part of a refusal
// (an unknown symbol, an unknown command or option). Names are compared by their instrument key
// (`normalize_symbol`: case folded, letters and digits only), so that spacing, case and punctuation
// never count as a difference.
//
// Ranking: the edit distance (Levenshtein, on the keys' bytes) between the typed key and each name's
// key, or one more than its distance to the closest beginning of that key, whichever is smaller: a
// typed beginning ("boom 5") thus ranks the names it starts first. A name whose digits do not begin
// with the typed ones counts 3 further: a misspelt word ranks before a changed number. Names further
// than a third of the typed length (at least 2, but less than the typed length) are not offered;
// ties keep the list's order. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran_trading::platform {

// At most `limit` names of `names`, closest first; empty when none is close.
std::vector<std::string> closest_names(std::string_view typed, const std::vector<std::string>& names,
                                       std::size_t limit = 3);

// " (les plus proches: A, B, C)" for the closest names, or "" when none is close: the tail of a
// refusal, so that every one reads the same.
std::string closest_names_hint(std::string_view typed, const std::vector<std::string>& names);

}  // namespace kelvoran_trading::platform
