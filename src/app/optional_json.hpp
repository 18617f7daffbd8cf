// An optional value as the page's replies carry it: the value, or null when absent. Pure.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace kelvoran_trading::app {

template <typename Value>
nlohmann::ordered_json optional_json(const std::optional<Value>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace kelvoran_trading::app
