// `TradeScenario`: the persisted thesis of one managed position (direction, entry, hard stop,
// targets, the structure levels that would invalidate it, and the excursions since entry).
//
// An immutable value: built from `TradeScenarioFields` with full validation (each failure is a
// platform::ValidationError carrying its French message, in a fixed order), read through accessors,
// changed only through `replace`, which validates the copy the same way. The clock gives the entry
// time when none is supplied. No locks; safe to copy between threads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "management/value_rules.hpp"
#include "platform/clock.hpp"

namespace kelvoran_trading::management {

// The 32 fields in their contract order. Construction input and the validated content alike: after
// validation the direction is "BUY" or "SELL", both stops, the invalidation level and the entry time
// are present, and the zones hold (low, high).
struct TradeScenarioFields {
  PositionId position_id{};
  std::string symbol{};
  std::string direction{};  // a Signal's text value is accepted; upper-cased by validation
  std::optional<double> entry_price{};
  std::optional<double> initial_stop_loss{};
  std::optional<double> take_profit{};
  std::vector<double> take_profits{};
  std::string entry_timeframe = "M1";
  std::string structure_timeframe = "M5";
  std::string entry_trend = "UNKNOWN";
  std::optional<double> last_significant_high{};
  std::optional<double> last_significant_low{};
  std::optional<double> protected_structure_level{};
  std::optional<double> invalidation_level{};  // absent: the initial stop
  std::optional<double> support_level{};
  std::optional<double> resistance_level{};
  std::optional<std::vector<double>> order_block{};  // two prices in any order
  std::optional<std::vector<double>> fair_value_gap{};
  double initial_confidence = 0.0;
  std::vector<std::string> entry_reasons{};
  std::optional<platform::UtcTime> entered_at{};  // absent: the current time
  std::optional<double> current_stop_loss{};       // absent: the initial stop
  std::optional<double> volume{};
  double mfe = 0.0;
  double mae = 0.0;
  double mfe_r = 0.0;
  double mae_r = 0.0;
  bool partial_close_done = false;
  std::string status = "OPEN";
  std::optional<std::string> exit_reason{};
  std::optional<platform::UtcTime> exited_at{};
  int schema_version = 1;

  bool operator==(const TradeScenarioFields&) const = default;
};

class TradeScenario {
 public:
  TradeScenario(TradeScenarioFields fields, const platform::Clock& clock);

  // A validated copy with the changes applied. The copy keeps this record's entry time when the
  // change leaves it absent (there is no clock here to give another one).
  TradeScenario replace(const std::function<void(TradeScenarioFields&)>& change) const;

  // JSON object: the 32 fields in order; times as time texts, zones as [low, high], absent as null.
  nlohmann::ordered_json to_dict() const;
  // Keeps only the field names; missing "entered_at" is the current time, "exited_at" null or empty
  // text stays absent. Fails like construction, and with "{name} invalide" for a value of the wrong
  // kind.
  static TradeScenario from_dict(const nlohmann::json& data, const platform::Clock& clock);

  const TradeScenarioFields& fields() const { return fields_; }
  const PositionId& position_id() const { return fields_.position_id; }
  std::string position_key() const { return position_id_text(fields_.position_id); }
  const std::string& symbol() const { return fields_.symbol; }
  const std::string& direction() const { return fields_.direction; }
  bool is_buy() const { return fields_.direction == "BUY"; }
  double entry_price() const { return *fields_.entry_price; }
  double initial_stop_loss() const { return *fields_.initial_stop_loss; }
  const std::optional<double>& take_profit() const { return fields_.take_profit; }
  const std::vector<double>& take_profits() const { return fields_.take_profits; }
  const std::string& entry_timeframe() const { return fields_.entry_timeframe; }
  const std::string& structure_timeframe() const { return fields_.structure_timeframe; }
  const std::string& entry_trend() const { return fields_.entry_trend; }
  const std::optional<double>& last_significant_high() const { return fields_.last_significant_high; }
  const std::optional<double>& last_significant_low() const { return fields_.last_significant_low; }
  const std::optional<double>& protected_structure_level() const { return fields_.protected_structure_level; }
  const std::optional<double>& invalidation_level() const { return fields_.invalidation_level; }
  const std::optional<double>& support_level() const { return fields_.support_level; }
  const std::optional<double>& resistance_level() const { return fields_.resistance_level; }
  std::optional<Zone> order_block() const;
  std::optional<Zone> fair_value_gap() const;
  double initial_confidence() const { return fields_.initial_confidence; }
  const std::vector<std::string>& entry_reasons() const { return fields_.entry_reasons; }
  platform::UtcTime entered_at() const { return *fields_.entered_at; }
  const std::optional<double>& current_stop_loss() const { return fields_.current_stop_loss; }
  const std::optional<double>& volume() const { return fields_.volume; }
  double mfe() const { return fields_.mfe; }
  double mae() const { return fields_.mae; }
  double mfe_r() const { return fields_.mfe_r; }
  double mae_r() const { return fields_.mae_r; }
  bool partial_close_done() const { return fields_.partial_close_done; }
  const std::string& status() const { return fields_.status; }
  const std::optional<std::string>& exit_reason() const { return fields_.exit_reason; }
  const std::optional<platform::UtcTime>& exited_at() const { return fields_.exited_at; }
  int schema_version() const { return fields_.schema_version; }

  // |entry - initial stop|, always above zero.
  double initial_risk() const;
  double maximum_favorable_excursion() const { return fields_.mfe; }
  double maximum_adverse_excursion() const { return fields_.mae; }
  const std::optional<double>& initial_take_profit() const { return fields_.take_profit; }
  // The result at a price in multiples of the initial risk: 0 at the entry, -1 at the initial stop.
  double r_at(double price) const;

  bool operator==(const TradeScenario&) const = default;

 private:
  explicit TradeScenario(TradeScenarioFields validated) : fields_(std::move(validated)) {}

  TradeScenarioFields fields_;
};

}  // namespace kelvoran_trading::management
