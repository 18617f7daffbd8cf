// A symbol typed by a user (the command line's backtest and evaluate, the page's backtest), looked
// up in the built-in simulator's catalogue. One lookup and one refusal text for all of them, so that
// every unknown name is answered the same way, with the catalogue names that come closest. Pure;
// the catalogue is a fixed table.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvoran_trading::terminal::simulator {

// Every catalogue name, in the terminal's order.
const std::vector<std::string>& catalogue_symbol_list();

// The catalogue's spelling of `typed` (any case, blanks around ignored); absent when unknown.
std::optional<std::string> catalogue_symbol(std::string_view typed);

// "Symbole inconnu: NAME", followed by " (les plus proches: A, B, C)" when some names come close.
std::string unknown_symbol_message(std::string_view typed);

}  // namespace kelvoran_trading::terminal::simulator
