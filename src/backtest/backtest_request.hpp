// What a backtest replays: the symbols, the period, the seed, the risk settings and the starting
// balance, and where its files go. `resolve_backtest_request` checks everything a user can get
// wrong (an unknown symbol, bad dates, a bad settings file) before anything is built or written,
// and fails with a French platform::ValidationError naming the fault.
//
// Plain values and pure functions; no locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock.hpp"

namespace kelvoran_trading::backtest {

inline constexpr int MAX_BACKTEST_DAYS = 365;
// Days of market history before the first simulated instant: the daily timeframe's analysis needs
// thirty closed days, trading days for the markets closed at the weekend.
inline constexpr int HISTORY_DAYS = 45;
inline constexpr double DEFAULT_BACKTEST_BALANCE = 10000.0;

struct BacktestRequest {
  std::vector<std::string> symbols;  // catalogue names; empty: the watch list the program builds
  platform::UtcTime from{};          // first simulated instant (midnight UTC)
  platform::UtcTime to{};            // end, excluded (midnight UTC)
  std::uint64_t seed = 1;
  // Where the simulated market starts. The market is a function of the seed, the symbol, this origin
  // and the time, so a live simulator's seed and origin replay the very prices its user saw. Absent:
  // HISTORY_DAYS before `from`, which gives the same prices for the same seed and period.
  std::optional<platform::UtcTime> origin;
  nlohmann::ordered_json settings = nlohmann::ordered_json::object();  // as the risk panel saves them
  double balance = DEFAULT_BACKTEST_BALANCE;
  std::filesystem::path out;  // the output folder (the command line's --out)

  // The origin the simulated market starts from.
  platform::UtcTime market_origin() const { return origin.value_or(from - std::chrono::days{HISTORY_DAYS}); }
};

// The options as typed: texts kept raw so that each fault gets its own message.
struct BacktestArguments {
  std::string symbols;      // comma-separated; empty: the default watch list
  std::optional<int> days;  // the last N whole days before today (UTC)
  std::string from;         // "YYYY-MM-DD", with `to`
  std::string to;           // "YYYY-MM-DD", included
  std::uint64_t seed = 1;
  std::string origin;         // ISO UTC time of the market's origin; empty: HISTORY_DAYS before the period
  std::string settings_file;  // JSON object of risk settings; empty: the defaults
  double balance = DEFAULT_BACKTEST_BALANCE;
  std::string out = "backtest";
};

// Splits on commas and trims; each name must be a catalogue name (any case), or the refusal names
// the closest ones (terminal/simulator/catalogue_lookup.hpp). Duplicates are kept
// once, in the order first given.
std::vector<std::string> resolve_backtest_symbols(std::string_view text);

// `settings` must be a JSON object the risk panel would accept (its keys, ranges and cross-checks);
// keys that are not settings (the read-only flags the panel also shows) are ignored.
void validate_backtest_settings(const nlohmann::ordered_json& settings);

// The whole request, `today` giving the period of `days`. Reads the settings file.
BacktestRequest resolve_backtest_request(const BacktestArguments& arguments, platform::UtcTime now);

}  // namespace kelvoran_trading::backtest
