// The vocabulary shared by every analysing and trading folder: the enumerations `Signal` and `Trend`,
// the closed price bar `Candle`, the per-timeframe structure reading `MarketAnalysis`, the dated
// `Decision`, the timeframe codes and the market map.
//
// Records are immutable values: `Candle` validates its prices on construction and exposes read-only
// accessors; the other records carry no invariant and are plain aggregates. Nothing here holds state
// or locks; every function is pure and safe from any thread.
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::market {

// ---- Enumerations and their text values -------------------------------------------------------

enum class Signal { BUY, SELL, NO_TRADE };
enum class Trend { BULLISH, BEARISH, RANGE };

// "BUY", "SELL", "AUCUN TRADE".
std::string_view to_text(Signal signal);
// "BULLISH", "BEARISH", "RANGE".
std::string_view to_text(Trend trend);

// JSON objects carry the text value (found by nlohmann through argument-dependent lookup; works for
// both nlohmann::json and nlohmann::ordered_json).
template <class Json>
void to_json(Json& json, Signal signal) {
  json = std::string(to_text(signal));
}
template <class Json>
void to_json(Json& json, Trend trend) {
  json = std::string(to_text(trend));
}

// ---- Candle -----------------------------------------------------------------------------------

// One closed price bar. `timestamp` is the opening time; producers supply zone-aware UTC readings
// (`platform::Timestamp::in_utc`), the record itself accepts a zone-less reading, which the quality
// control refuses. NaN or infinite prices pass construction (every comparison with NaN is false) and
// are reported by the quality control.
class Candle {
 public:
  // Fails with platform::ValidationError "OHLC incoherent" when high is below max(open, close) or low
  // above min(open, close); otherwise "Bougie invalide" when low is above high or volume negative.
  Candle(platform::Timestamp timestamp, double open, double high, double low, double close,
         double volume = 0.0);
  // Convenience for producers that hold a UTC instant.
  Candle(platform::UtcTime timestamp, double open, double high, double low, double close,
         double volume = 0.0);

  const platform::Timestamp& timestamp() const { return timestamp_; }
  // The opening instant in UTC (a zone-less reading is taken as it stands).
  platform::UtcTime utc_time() const { return timestamp_.utc(); }
  double open() const { return open_; }
  double high() const { return high_; }
  double low() const { return low_; }
  double close() const { return close_; }
  double volume() const { return volume_; }

  // Equal when every field is equal; two zone-aware timestamps are equal when they name the same
  // instant, a zone-less one only equals a zone-less one with the same reading.
  bool operator==(const Candle& other) const;

 private:
  platform::Timestamp timestamp_;
  double open_;
  double high_;
  double low_;
  double close_;
  double volume_;
};

// ---- Analysis and decision records ----------------------------------------------------------

// The structure reading of one timeframe (produced by `analyze_timeframe`).
struct MarketAnalysis {
  std::string timeframe;
  Trend trend = Trend::RANGE;
  double last_price = 0.0;
  bool bos = false;
  bool choch = false;
  bool bullish_fvg = false;
  bool bearish_fvg = false;
  bool liquidity_sweep_high = false;
  bool liquidity_sweep_low = false;
  int score = 0;
  std::vector<std::string> reasons;

  bool operator==(const MarketAnalysis&) const = default;
};

// A dated trading decision. The moment is given by the caller from its injected clock
// (`make_decision` reads it for them).
struct Decision {
  Signal signal = Signal::NO_TRADE;
  double confidence = 0.0;
  std::vector<std::string> reasons;
  platform::UtcTime created_at{};

  bool operator==(const Decision&) const = default;
};

Decision make_decision(Signal signal, double confidence, std::vector<std::string> reasons,
                       const platform::Clock& clock);

// ---- Timeframe codes and the market map --------------------------------------------------------

namespace timeframe {
inline constexpr std::string_view MN = "MN";
inline constexpr std::string_view W1 = "W1";
inline constexpr std::string_view D1 = "D1";
inline constexpr std::string_view H4 = "H4";
inline constexpr std::string_view H1 = "H1";
inline constexpr std::string_view M30 = "M30";
inline constexpr std::string_view M15 = "M15";
inline constexpr std::string_view M5 = "M5";
inline constexpr std::string_view M1 = "M1";
}  // namespace timeframe

// Timeframe code -> bars of that timeframe, oldest first (the last one is the most recent closed
// bar). A missing code and an empty sequence both mean zero bars. The comparator is transparent so
// that lookups by string_view do not allocate.
using MarketMap = std::map<std::string, std::vector<Candle>, std::less<>>;

// The bars of one timeframe, empty when the code is missing.
std::span<const Candle> bars_of(const MarketMap& market, std::string_view timeframe_code);

}  // namespace kelvoran_trading::market
