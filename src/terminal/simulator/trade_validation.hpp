// The checks a terminal runs on a trade request before it executes, in the terminal's order, with its
// return codes: Algo Trading (10027), malformed request (10013) or unknown position (10036), account
// not allowed to trade (10017), market closed (10018), volume (10014), filling mode (10030), price
// (10015), for a stop/target change nothing to change (10025) and current levels inside the freeze
// level (10029), stops too close or on the wrong side (10016). Free margin (10019) is the broker's last check: it needs the books.
// Pure functions; the broker passes everything they read.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "terminal/simulator/book_records.hpp"
#include "terminal/terminal.hpp"

namespace kelvoran_trading::terminal::simulator {

struct Verdict {
  int retcode = TRADE_RETCODE_DONE;
  std::string comment;
};

struct TradeContext {
  bool algo_trading_allowed = true;  // terminal trade_allowed and not tradeapi_disabled
  bool account_may_trade = true;     // account trade_allowed and trade_expert
  const SymbolSpec* spec = nullptr;  // nullptr: unknown symbol
  std::optional<PriceTick> tick;
  bool market_open = false;
  // The position named by `request.position`; nullptr when none is named or it does not exist.
  const OpenPosition* position = nullptr;
};

// The first refusal, or nothing when the request may go on to the margin check.
std::optional<Verdict> find_refusal(const TradeRequest& request, const TradeContext& context);

// Longest comment a terminal keeps on an order, a deal or a position, in characters.
inline constexpr std::size_t COMMENT_LENGTH = 31;

// The comment as the terminal stores it: its first COMMENT_LENGTH characters (a UTF-8 sequence counts
// as one character, a stray byte as one too), the rest silently dropped.
std::string terminal_comment(std::string_view text);

// The text of a return code, as a terminal words it.
std::string retcode_comment(int retcode);

}  // namespace kelvoran_trading::terminal::simulator
