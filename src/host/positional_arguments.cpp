/*
 * Reads a page call's JSON array by index, with typed getters that share one pattern. `has` first
 * sends an omitted or null argument to the fallback, then the getter checks the JSON type, and
 * `refuse` throws on a mismatch. No getter changes the array.
 */
#include "host/positional_arguments.hpp"

#include <cmath>
#include <utility>

namespace kelvoran_trading::host {

namespace {

// Lives as long as the program, so `value` can return a reference even for an index past the end.
const nlohmann::json null_argument;

[[noreturn]] void refuse(std::size_t index, const char* expected) {
  // Positions are counted from one in the message: index 0 is reported as "argument 1".
  throw BadArguments("argument " + std::to_string(index + 1) + ": " + expected + " attendu");
}

}  // namespace

PositionalArguments::PositionalArguments(nlohmann::json arguments)
    : arguments_(std::move(arguments)) {
  if (!arguments_.is_array()) throw BadArguments("le corps doit etre un tableau JSON");
}

bool PositionalArguments::has(std::size_t index) const {
  // The bound is tested first because indexing a const JSON array past its end is undefined
  // behaviour.
  return index < arguments_.size() && !arguments_[index].is_null();
}

const nlohmann::json& PositionalArguments::value(std::size_t index) const {
  return index < arguments_.size() ? arguments_[index] : null_argument;
}

std::string PositionalArguments::text(std::size_t index, const std::string& fallback) const {
  if (!has(index)) return fallback;
  const nlohmann::json& argument = arguments_[index];
  if (!argument.is_string()) refuse(index, "texte");
  return argument.get<std::string>();
}

double PositionalArguments::number(std::size_t index, double fallback) const {
  if (!has(index)) return fallback;
  const nlohmann::json& argument = arguments_[index];
  if (!argument.is_number()) refuse(index, "nombre");
  return argument.get<double>();
}

std::int64_t PositionalArguments::whole(std::size_t index, std::int64_t fallback) const {
  if (!has(index)) return fallback;
  const nlohmann::json& argument = arguments_[index];
  if (argument.is_number_integer()) return argument.get<std::int64_t>();
  if (argument.is_number_float()) {
    const double value = argument.get<double>();
    // A whole number written as a float is accepted: 3.0 gives 3, while 2.5 is refused. The limit
    // stays below 2^53, about 9.007e15, up to which a double holds every whole number exactly.
    if (std::isfinite(value) && value == std::trunc(value) && std::abs(value) < 9.0e15)
      return static_cast<std::int64_t>(value);
  }
  refuse(index, "nombre entier");
}

bool PositionalArguments::boolean(std::size_t index, bool fallback) const {
  if (!has(index)) return fallback;
  const nlohmann::json& argument = arguments_[index];
  if (!argument.is_boolean()) refuse(index, "booleen");
  return argument.get<bool>();
}

}  // namespace kelvoran_trading::host
