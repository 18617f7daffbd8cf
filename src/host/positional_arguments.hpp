// The positional arguments of one page call: the JSON array the page sent, read by index with a
// default for every omitted argument. A null counts as omitted, because the page's script turns an
// unset argument into null. A present argument of the wrong type is `BadArguments`, which the
// bridge answers with 400. Plain value, used on one request thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

// The full header: the arguments are held by value.
#include <nlohmann/json.hpp>

namespace kelvoran_trading::host {

class BadArguments : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class PositionalArguments {
 public:
  // BadArguments unless `arguments` is an array.
  explicit PositionalArguments(nlohmann::json arguments);

  std::size_t size() const { return arguments_.size(); }
  // True when the argument was given and is not null.
  bool has(std::size_t index) const;
  // The argument as sent, or null when omitted.
  const nlohmann::json& value(std::size_t index) const;

  std::string text(std::size_t index, const std::string& fallback = "") const;
  double number(std::size_t index, double fallback = 0.0) const;
  std::int64_t whole(std::size_t index, std::int64_t fallback = 0) const;
  bool boolean(std::size_t index, bool fallback = false) const;

 private:
  nlohmann::json arguments_;
};

}  // namespace kelvoran_trading::host
