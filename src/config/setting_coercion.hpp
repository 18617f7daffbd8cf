// The rules that turn loosely typed JSON values (risk panel, connection form, stored files) into the
// typed fields of `BrokerConfig`. One place per rule, so the API, the store and the record agree.
//
//  - number:  a JSON number, or a text holding a decimal number (blanks around it, "nan", "inf" and
//             digit separators "_" accepted, as the original tool's reader did); never a boolean.
//  - whole:   the number rule, then no fractional part.
//  - boolean: a boolean; the numbers 0 and 1; the texts "0", "1", and "true"/"false" in any case.
//  - truncated whole number (login, old entry ceilings): a number cut toward zero, or a text holding a
//             whole number (sign and blanks around it allowed).
// Failures are `SettingError` (a platform::ValidationError) with the exact French messages and the
// key of the setting refused. Pure functions.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors.hpp"

namespace kelvoran_trading::config {

// What is wrong with a refused setting: not a value of its kind, outside its range, not whole, or
// at odds with another setting.
enum class SettingProblem { invalid, range, whole, conflict };

// "invalid", "range", "whole", "conflict".
std::string_view setting_problem_code(SettingProblem problem);

// A refused setting: the French message, the key of the setting it is about ("max_risk_percent")
// and what is wrong with it, so that the page shows the refusal beside that field, in the field's
// own words, without reading the text.
class SettingError : public platform::ValidationError {
 public:
  SettingError(std::string_view key, SettingProblem problem, const std::string& message)
      : ValidationError(message), key_(key), problem_(problem) {}
  const std::string& key() const { return key_; }
  SettingProblem problem() const { return problem_; }

 private:
  std::string key_;
  SettingProblem problem_;
};

// Adds to a refusal reply the refused setting's "field" (its key) and "problem" (its code).
void add_setting_refusal(nlohmann::ordered_json& reply, const SettingError& error);

std::string invalid_value_message(std::string_view name);
std::string range_message(std::string_view name, double minimum, double maximum);
std::string whole_number_message(std::string_view name);

// The decimal reading of a text, or absent when the text is not a decimal number. Independent of
// the process locale.
std::optional<double> parse_decimal_text(std::string_view text);
// A whole number written in decimal, or absent (also when it does not fit 64 bits).
std::optional<std::int64_t> parse_whole_text(std::string_view text);

// Number rule without the range: the double (possibly NaN or infinite), or absent when refused.
std::optional<double> number_value(const nlohmann::ordered_json& raw);

double coerce_number(std::string_view name, const nlohmann::ordered_json& raw, double minimum,
                     double maximum);
std::int64_t coerce_whole(std::string_view name, const nlohmann::ordered_json& raw, double minimum,
                          double maximum);
bool coerce_boolean(std::string_view name, const nlohmann::ordered_json& raw);

// A number cut toward zero or a text holding a whole number; absent for anything else, for NaN,
// infinities and values beyond 64 bits.
std::optional<std::int64_t> truncated_whole_number(const nlohmann::ordered_json& raw);

}  // namespace kelvoran_trading::config
