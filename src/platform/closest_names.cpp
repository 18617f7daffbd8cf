#include "platform/closest_names.hpp"

#include <algorithm>
#include <numeric>

#include "platform/text.hpp"

namespace kelvoran_trading::platform {

namespace {

// A different number is a different instrument ("Boom 300" is not "Boom 500"): a name whose digits
// do not begin with the typed ones ranks this much further.
constexpr std::size_t OTHER_NUMBER = 3;

std::string digits_of(std::string_view key) {
  std::string digits;
  for (const char character : key)
    if (character >= '0' && character <= '9') digits += character;
  return digits;
}

// The last row of the edit-distance table from `from` to `to`: entry j is the distance from `from`
// to the first j characters of `to`.
std::vector<std::size_t> edit_distances(std::string_view from, std::string_view to) {
  std::vector<std::size_t> row(to.size() + 1);
  std::iota(row.begin(), row.end(), std::size_t{0});
  for (std::size_t i = 1; i <= from.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= to.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (from[i - 1] == to[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row;
}

}  // namespace

std::vector<std::string> closest_names(std::string_view typed, const std::vector<std::string>& names,
                                       std::size_t limit) {
  const std::string wanted = normalize_symbol(typed);
  if (wanted.empty()) return {};
  // Below the typed length: a name that keeps nothing of what was typed is no suggestion.
  const std::size_t allowed = std::min(std::max<std::size_t>(2, wanted.size() / 3), wanted.size() - 1);
  const std::string wanted_digits = digits_of(wanted);
  struct Ranked {
    std::size_t distance;
    std::size_t position;
  };
  std::vector<Ranked> ranked;
  for (std::size_t position = 0; position < names.size(); ++position) {
    const std::string key = normalize_symbol(names[position]);
    const std::vector<std::size_t> row = edit_distances(wanted, key);
    const std::size_t best_prefix = *std::min_element(row.begin(), row.end());
    const std::size_t distance = std::min(row.back(), best_prefix + 1) +
                                 (digits_of(key).starts_with(wanted_digits) ? 0 : OTHER_NUMBER);
    if (distance <= allowed) ranked.push_back({distance, position});
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& a, const Ranked& b) { return a.distance < b.distance; });
  std::vector<std::string> closest;
  for (const Ranked& entry : ranked) {
    if (closest.size() == limit) break;
    closest.push_back(names[entry.position]);
  }
  return closest;
}

std::string closest_names_hint(std::string_view typed, const std::vector<std::string>& names) {
  std::string hint;
  for (const std::string& name : closest_names(typed, names))
    hint += (hint.empty() ? " (les plus proches: " : ", ") + name;
  return hint.empty() ? hint : hint + ")";
}

}  // namespace kelvoran_trading::platform
