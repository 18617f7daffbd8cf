/*
 * Sorts symbols into exposure labels by looking for known words in their compact form, and uses
 * these labels to find an automatic position that overlaps a new order. The position check reads
 * the watch list first, then the remaining open symbols, and treats a failed read as exposure.
 * Separately, the last automatic order recorded for a symbol is weighed against the current time
 * and the wanted side to give a waiting reason. In both checks an empty string means nothing
 * stands in the way.
 */
#include "app/exposure_rules.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "app/watch_list.hpp"

namespace kelvoran_trading::app {
namespace {

constexpr std::array<std::string_view, 8> kCurrencies = {"usd", "eur", "gbp", "jpy",
                                                         "chf", "aud", "nzd", "cad"};
constexpr std::array<std::string_view, 4> kMetalWords = {"xau", "gold", "xag", "silver"};
constexpr std::array<std::string_view, 5> kUsIndexWords = {"nas", "ustec", "us30", "spx", "us500"};
constexpr std::array<std::string_view, 4> kCryptoUsdWords = {"btcusd", "ethusd", "ltcusd", "xrpusd"};

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool contains_any(std::string_view text, const auto& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return contains(text, word); });
}

bool share_a_bucket(const std::set<std::string>& left, const std::set<std::string>& right) {
  return std::any_of(left.begin(), left.end(),
                     [&](const std::string& label) { return right.contains(label); });
}

}  // namespace

std::set<std::string> risk_buckets(std::string_view symbol) {
  const std::string compact = compact_symbol(symbol);
  std::set<std::string> buckets;
  for (const std::string_view currency : kCurrencies) {
    if (contains(compact, currency)) buckets.insert("CURRENCY:" + std::string(currency));
  }
  // At most one synthetic label is given, and boom and crash share theirs, so a position on one
  // blocks the other.
  if (contains(compact, "volatility75")) {
    buckets.insert("SYNTHETIC:VOLATILITY75");
  } else if (contains(compact, "volatility25")) {
    buckets.insert("SYNTHETIC:VOLATILITY25");
  } else if (contains(compact, "boom") || contains(compact, "crash")) {
    buckets.insert("SYNTHETIC:BOOM_CRASH");
  }
  if (contains_any(compact, kMetalWords)) buckets.insert("ASSET:METALS");
  // Indices and crypto quoted in dollars move with the dollar too.
  if (contains_any(compact, kUsIndexWords)) buckets.insert({"ASSET:US_INDEX", "CURRENCY:usd"});
  // The set absorbs the repeat: "btcusd" already got CURRENCY:usd from the currency loop, whereas
  // "us500" has it only through the index rule above.
  if (contains_any(compact, kCryptoUsdWords)) buckets.insert({"ASSET:CRYPTO_USD", "CURRENCY:usd"});
  // The fallback keeps the set from being empty, and such a symbol correlates with nothing but its
  // own compact form.
  if (buckets.empty()) buckets.insert("SYMBOL:" + compact);
  return buckets;
}

std::string correlated_auto_position(std::string_view symbol, const std::vector<std::string>& watch_list,
                                     AutoPositionReader& positions) {
  const std::string compact = compact_symbol(symbol);
  const std::set<std::string> buckets = risk_buckets(compact);
  const auto correlated = [&](const std::string& other_compact) {
    return other_compact != compact && share_a_bucket(buckets, risk_buckets(other_compact));
  };

  // Holds every watch-list entry passed, correlated or not, so the second pass does not examine it
  // again.
  std::set<std::string> walked;
  for (const std::string& entry : watch_list) {
    std::string entry_compact = compact_symbol(entry);
    const bool examined = correlated(entry_compact);
    walked.insert(std::move(entry_compact));
    if (!examined) continue;
    try {
      if (positions.count(entry) > 0) return entry;
    } catch (const std::exception&) {
      // A count that fails is treated as an open position, so the order is held back rather than
      // risked.
      return entry;
    }
  }

  std::vector<std::string> open;
  try {
    open = positions.symbols();
  } catch (const std::exception&) {
    return std::string(symbol);
  }
  for (const std::string& other : open) {
    const std::string other_compact = compact_symbol(other);
    if (!walked.contains(other_compact) && correlated(other_compact)) return other;
  }
  return "";
}

void AutoCooldowns::record(const std::string& symbol, OrderSide side, double wall_seconds) {
  // Overwrites the previous order, so only the latest side and time count.
  orders_[symbol] = LastAutoOrder{wall_seconds, side};
}

std::optional<LastAutoOrder> AutoCooldowns::last_order(const std::string& symbol) const {
  const auto found = orders_.find(symbol);
  if (found == orders_.end()) return std::nullopt;
  return found->second;
}

std::string directional_cooldown_reason(const std::optional<LastAutoOrder>& last, OrderSide side,
                                        double now_wall_seconds, std::int64_t cooldown_minutes) {
  if (!last) return "";
  // A wall clock set back would give a negative elapsed time; clamping it to 0 restarts the wait.
  const double elapsed = std::max(now_wall_seconds - last->wall_seconds, 0.0);
  const double cooldown = static_cast<double>(cooldown_minutes) * 60.0;

  if (last->side && *last->side != side) {
    // A reversal only waits long enough not to be a reflex after the last order.
    const double delay = std::min(ANTI_REVENGE_SECONDS, cooldown);
    if (elapsed >= delay) return "";
    // Rounds up to whole seconds, at least 1: 2.4 s left gives floor(3.399) = 3, and 0.0005 s left
    // gives 0, raised to 1.
    const auto remaining =
        std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(delay - elapsed + 0.999)), 1);
    return "delai anti-revenge: reprise " + std::string(side_text(side)) + " dans " + std::to_string(remaining) + " s";
  }
  if (elapsed >= cooldown) return "";
  return "cooldown " + std::to_string(cooldown_minutes) + " min actif avant une nouvelle position " +
         std::string(side_text(side));
}

}  // namespace kelvoran_trading::app
