// `TypedMarket`: the market trade management reads, held as typed values. Detection, excursions, the
// management plan and scenario creation read this form only; the loose JSON form of
// market_reading.hpp is parsed into it once, at the edge, with the reading rules described there.
//
// It holds: closed candles per timeframe name (or one sequence serving every timeframe), the entries
// of the flag containers (the market itself, then "signals", "confirmations", "analysis",
// "indicators"), the "trends" entries and, per timeframe name, a nested "trend" entry. Producers
// holding `Candle` records build it straight from their bars and add trends and flags.
//
// A candle row that fails validation does not fail the parse: the failure is kept with its
// timeframe and raised when that timeframe's candles are read, as the loose reading did, so argument
// checks still come first and an unread timeframe never fails a call. A plain value; no locks.
#pragma once

#include <exception>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "management/market_reading.hpp"
#include "market/domain.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// One market entry as the flag and trend rules read it.
struct MarketValue {
  bool truthy = false;  // the usual truth value (json_truthy)
  bool flag = false;    // as a confirmation flag: text by its confirming words, anything else as `truthy`
  bool null = false;
  // Upper-cased text form (json_text). Containers keep one only under a key a trend may be read from.
  std::string word{};

  static MarketValue of_flag(bool value);
  static MarketValue of_word(std::string_view word);
};

class TypedMarket {
 public:
  // No candles, flags or trends.
  TypedMarket() = default;
  // Bars under their timeframe names; they count as closed (only closed bars are ever read in).
  explicit TypedMarket(market::MarketMap bars);

  // The loose form, read once. Never fails; see the contract above for candle failures.
  static TypedMarket parse(const ManagementMarket& loose, const platform::Clock& clock);
  // Its flags and trends only, without candles (the clock only dates candle rows without time).
  static TypedMarket parse_values(const ManagementMarket& loose);

  // The closed candles of a timeframe: the entry under the name, its upper- or lower-cased form, then
  // "candles", then the same names under "timeframes"; failing those, the first of "M5", "M15",
  // "M1", "H1" held as a plain sequence. Empty when none. Raises a kept candle failure.
  std::span<const market::Candle> candles(std::string_view timeframe) const;

  // The entry of the first container holding any of the names (compared case-folded, "-" as "_"),
  // even a false or null one; nullptr when none holds them.
  const MarketValue* value(std::initializer_list<std::string_view> names) const;
  const MarketValue* value(const std::vector<std::string>& names) const;
  // A missing entry is false.
  bool flag(std::initializer_list<std::string_view> names) const;
  bool flag(const std::vector<std::string>& names) const;
  // "{tf}_trend" / "trend_{tf}", else "trends"[tf], else the timeframe entry's "trend"; upper-cased,
  // empty when none.
  std::string trend(std::string_view timeframe) const;

  // Producers' additions at the top level.
  void set_flag(std::string_view name, bool value);
  void set_trend(std::string_view timeframe, std::string_view word);

 private:
  struct CandleEntry {
    std::vector<market::Candle> candles;
    std::exception_ptr failure;  // the first row that is no valid candle
    bool wrapped = false;        // held as {"candles": [...]}: not a fallback
  };
  // A top-level entry as the trend rule's timeframe look-up sees it.
  struct TopEntry {
    bool truthy = false;
    std::optional<MarketValue> trend;  // the "trend" entry of an object
  };
  using Container = std::map<std::string, MarketValue, std::less<>>;  // normalised key; first kept

  static std::span<const market::Candle> read(const CandleEntry& entry);
  const CandleEntry* named(const std::map<std::string, CandleEntry, std::less<>>& entries,
                           std::string_view timeframe) const;
  template <typename Names>
  const MarketValue* value_of_names(const Names& names) const;

  std::optional<CandleEntry> every_timeframe_;  // the market was a plain sequence
  std::map<std::string, CandleEntry, std::less<>> top_candles_;
  std::map<std::string, CandleEntry, std::less<>> nested_candles_;  // under "timeframes"
  std::vector<Container> containers_{1};                            // the market itself first
  std::map<std::string, MarketValue, std::less<>> trends_;
  std::map<std::string, TopEntry, std::less<>> top_entries_;
};

}  // namespace kelvoran_trading::management
