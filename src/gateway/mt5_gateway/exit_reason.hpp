// How a position ended, as the journal, the early-exit report, the day's history and the backtest
// all name it: read from the reason the terminal recorded on the exit deal, and for the program's own
// closes from the comment they carry. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/terminal.hpp"

namespace kelvoran_trading::gateway {

// The comment of a close the program sends: the prefix and its close reason for an automatic close,
// the manual comment for a close the user asked for (a terminal cuts comments to 31 characters).
inline constexpr std::string_view PROGRAM_CLOSE_PREFIX = "Kelvoran ";
inline constexpr std::string_view MANUAL_CLOSE_COMMENT = "Kelvoran manual close";

// The code a close reason given to `close_position` is saved under: "manual" is "MANUAL_CLOSE",
// "profit-protection" "STRUCTURAL_TRAILING", any other in capitals with '_' for '-'.
std::string close_reason_code(const std::string& reason);

// The program's close reason a deal's comment carries, as its code; empty for any other comment.
std::string program_close_reason(const terminal::Deal& deal);

// "HARD_STOP_LOSS", "TAKE_PROFIT" or "STOP_OUT" for what the broker triggered; "MANUAL_CLOSE" for the
// terminal's own user; for a program's deal, `program_reason` when known, else "PROGRAM_CLOSE".
// Without a reason (an older link or terminal) the sign of the result decides: "HARD_STOP_LOSS" below
// 0, "TAKE_PROFIT" above, "BROKER_CLOSE" at 0; a reason of another kind is "BROKER_CLOSE".
std::string exit_reason_of(std::optional<int> deal_reason, std::string_view program_reason, double result);

// The same for a position's last exit deal, the program's reason read from its comment.
std::string exit_reason_of(const terminal::Deal& exit, double result);

// The French sentence of an exit reason code for the page, without accents: "Stop loss touche",
// "Objectif atteint"...; a program close of another code (a management decision) is "Sortie
// decidee par la gestion du trade"; an empty code (a position not closed) is empty.
std::string exit_reason_text(std::string_view code);

// When `deal` was made, in milliseconds since the epoch: its milliseconds, else its seconds; 0
// without a time.
std::int64_t deal_time_msc(const terminal::Deal& deal);

// Whether `deal` was made no earlier than `than` (by `deal_time_msc`: no time counts as the
// earliest), so that the later of a position's exits, the one that ended it, names the reason.
bool made_no_earlier(const terminal::Deal& deal, const terminal::Deal& than);

}  // namespace kelvoran_trading::gateway
