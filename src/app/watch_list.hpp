// The automatic mode's watch list: which instruments it watches, in which order, and which one it
// looks at next.
//
// The ranking and the rotation are free functions over plain values, so they are tested without a
// connected API; `TradingApi` feeds them the gateway's listing, the configuration and its
// `AutoWatchList`. Symbols are compared in their compact form throughout (`compact_symbol`).
//
// Lock: `AutoWatchList` is a plain value inside the API's automatic-trading memory; the API lock
// guards it. The free functions are pure apart from the watch list and the position reader passed
// to `next_auto_symbol`.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/auto_positions.hpp"

namespace kelvoran_trading::app {

// Words of the synthetic indices, looked for in the lower-case name.
inline constexpr std::array<std::string_view, 5> SYNTHETIC_WORDS = {"volatility", "boom", "crash", "step",
                                                                    "jump"};

// Words of the ordinary markets (currencies, metals, indices, crypto, energy), looked for in the
// compact name, so that broker suffixes and separators ("EURUSD.m", "US 30") still match.
inline constexpr std::array<std::string_view, 60> STANDARD_MARKET_WORDS = {
    "eurusd",   "gbpusd", "usdjpy", "usdchf", "audusd", "usdcad", "nzdusd", "eurgbp", "eurjpy",  "eurchf",
    "euraud",   "eurcad", "eurnzd", "gbpjpy", "gbpchf", "gbpaud", "gbpcad", "gbpnzd", "audjpy",  "audcad",
    "audchf",   "audnzd", "cadjpy", "chfjpy", "nzdjpy", "xauusd", "xagusd", "gold",   "silver",  "us30",
    "dowjones", "us500",  "spx500", "sp500",  "nas100", "ustec",  "nasdaq", "ger40",  "de40",    "dax",
    "uk100",    "ftse",   "fra40",  "cac40",  "jp225",  "nikkei", "aus200", "hk50",   "eustx50", "btcusd",
    "ethusd",   "ltcusd", "xrpusd", "bchusd", "usoil",  "ukoil",  "wtiusd", "brent",  "ngas",    "natgas"};

// The preferred instruments; the position is the priority, 0 first.
inline constexpr std::array<std::string_view, 17> AUTO_PRIORITY = {"Volatility 75 Index",
                                                                   "Volatility 75 (1s) Index",
                                                                   "Volatility 25 Index",
                                                                   "Volatility 25 (1s) Index",
                                                                   "Crash 500 Index",
                                                                   "Boom 500 Index",
                                                                   "Crash 1000 Index",
                                                                   "Boom 1000 Index",
                                                                   "Step Index",
                                                                   "Jump 50 Index",
                                                                   "XAUUSD",
                                                                   "EURUSD",
                                                                   "GBPUSD",
                                                                   "USDJPY",
                                                                   "US30",
                                                                   "NAS100",
                                                                   "BTCUSD"};

// The rank of every instrument not in AUTO_PRIORITY: after all of them.
inline constexpr std::size_t UNLISTED_AUTO_PRIORITY = AUTO_PRIORITY.size() + 1;

// Watched instruments when there is no configuration.
inline constexpr std::size_t DEFAULT_AUTO_WATCHLIST = 18;

// The comparison key of instrument names: case-folded, letters and digits only
// ("Volatility 75 (1s) Index" -> "volatility751sindex").
std::string compact_symbol(std::string_view name);

// The priority of a name in AUTO_PRIORITY (compared in compact form), else UNLISTED_AUTO_PRIORITY.
std::size_t auto_priority(std::string_view name);

// What the ranking takes from the session besides the listing.
struct WatchListRules {
  std::string focus_symbol;         // the chart's symbol; ranks first when eligible
  bool disable_boom_crash = false;  // no Boom or Crash index is watched
  std::size_t max_watchlist = DEFAULT_AUTO_WATCHLIST;
};

// The fresh watch list from the gateway's listing: synthetic names (in listing order), then the
// ordinary markets (in listing order), without Boom and Crash when disabled, each name once;
// ranked by focus, then priority, then compact form (ties keep their order); the first
// `max_watchlist` of them.
std::vector<std::string> eligible_auto_symbols(const std::vector<std::string>& available,
                                               const WatchListRules& rules);

// The watch list of one session, its rotation cursor and the focus symbol (last shown in the chart).
class AutoWatchList {
 public:
  const std::vector<std::string>& candidates() const { return candidates_; }
  std::size_t cursor() const { return cursor_; }
  const std::string& focus_symbol() const { return focus_symbol_; }

  void set_focus_symbol(std::string symbol) { focus_symbol_ = std::move(symbol); }
  // Takes a fresh ranking: a sequence that differs from the current list replaces it and the
  // rotation starts again from its head.
  void refresh(std::vector<std::string> eligible);
  // Back to the head of the list, as when the automatic mode turns on.
  void rewind() { cursor_ = 0; }
  // The symbol at the cursor; the cursor moves one step on, wrapping. The list must not be empty.
  std::string advance();

  bool operator==(const AutoWatchList&) const = default;

 private:
  std::vector<std::string> candidates_;  // in rank order
  std::size_t cursor_ = 0;               // always below the list's length, or 0
  std::string focus_symbol_;
};

// The rotation's answer: a symbol and an empty reason, or no symbol and the reason.
struct NextAutoSymbol {
  std::string symbol;
  std::string reason;

  bool operator==(const NextAutoSymbol&) const = default;
};

// Refreshes the watch list with `eligible`, then examines at most one full turn of it from the
// cursor. With a per-symbol limit, a symbol whose automatic positions cannot be counted or already
// reach the limit is passed over with a note; the notes end the refusal, distinct and in
// alphabetical order. Without a limit (no configuration) the symbol at the cursor is the answer.
NextAutoSymbol next_auto_symbol(AutoWatchList& watch_list, std::vector<std::string> eligible,
                                AutoPositionReader& positions, std::optional<std::int64_t> per_symbol_limit);

}  // namespace kelvoran_trading::app
