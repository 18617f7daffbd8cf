/*
 * Matches typed symbol names against the catalogue by trimming and case-folding them, and builds
 * the refusal text from the same cached list of names.
 */
#include "terminal/simulator/catalogue_lookup.hpp"

#include <algorithm>

#include "platform/ascii.hpp"
#include "platform/closest_names.hpp"
#include "platform/text.hpp"
#include "terminal/simulator/market/simulated_market.hpp"

namespace kelvoran_trading::terminal::simulator {

const std::vector<std::string>& catalogue_symbol_list() {
  // Built once, on the first call, even when several threads arrive together; the returned
  // reference stays valid until the program exits.
  static const std::vector<std::string> names = catalogue_symbol_names();
  return names;
}

std::optional<std::string> catalogue_symbol(std::string_view typed) {
  const std::string wanted = platform::fold_case(platform::trim_ascii(typed));
  const auto& names = catalogue_symbol_list();
  const auto known = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
    return platform::fold_case(name) == wanted;
  });
  // Blank input ends here too, unless a catalogue name is empty.
  if (known == names.end()) return std::nullopt;
  return *known;
}

std::string unknown_symbol_message(std::string_view typed) {
  const std::string_view name = platform::trim_ascii(typed);
  return "Symbole inconnu: " + std::string(name) +
         platform::closest_names_hint(name, catalogue_symbol_list());
}

}  // namespace kelvoran_trading::terminal::simulator
