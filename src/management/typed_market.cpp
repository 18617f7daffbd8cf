/*
 * Turns a loose JSON market into typed maps once, then answers candle, flag and trend queries from
 * those maps alone. Parsing fills the flag and trend maps first and the candle maps second, with a
 * bad candle row stored as an exception that surfaces only when its entry is read. Flag containers
 * use normalised keys, while candles, trends and top-level entries keep the raw names and are
 * matched by trying other letter cases. Queries hand out pointers and spans into the object's own
 * storage, so they must not outlive it or a change to what they refer to.
 */
#include "management/typed_market.hpp"

#include <nlohmann/json.hpp>

#include "management/value_rules.hpp"
#include "platform/ascii.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::management {

namespace {

using nlohmann::json;

// Containers are searched in this order after the market itself, so moving a name changes which
// entry wins when two containers hold the same key.
constexpr std::string_view kFlagContainers[] = {"signals", "confirmations", "analysis", "indicators"};

// Trims and folds case first, so " YES " confirms, while other text such as "on" does not.
bool is_true_word(const std::string& text) {
  const std::string word = platform::fold_case(platform::trim_ascii(text));
  return word == "1" || word == "true" || word == "yes" || word == "oui" || word == "confirmed" ||
         word == "confirme";
}

// Only keys shaped like "{tf}_trend" or "trend_{tf}" are ever read as words; other containers (candle
// arrays above all) are not worth turning into text.
bool may_hold_trend(std::string_view normalized_key) {
  return normalized_key.starts_with("trend_") || normalized_key.ends_with("_trend");
}

// Truth and flag differ only for text: "no" is truthy because it is not empty, yet its flag is
// false because it is no confirming word.
MarketValue value_of(const json& value, bool keep_container_word) {
  MarketValue out;
  out.null = value.is_null();
  out.truthy = json_truthy(value);
  out.flag = value.is_string() ? is_true_word(value.get_ref<const std::string&>()) : out.truthy;
  if (!value.is_structured() || keep_container_word) out.word = platform::ascii_upper(json_text(value));
  return out;
}

// A name already in normalised form (ASCII, no capital, no "-") needs no folding: the detection's
// own names, looked up on every call.
bool normalized_already(std::string_view name) {
  // Any byte from 0x80 up sends the name to the full normalisation, since folding beyond ASCII
  // cannot be judged byte by byte here.
  for (const char c : name)
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= 'A' && c <= 'Z') || c == '-') return false;
  return true;
}

// The candles of a sequence, or the failure of its first invalid closed row.
void read_rows(const json& rows, const platform::Clock& clock, std::vector<market::Candle>& candles,
               std::exception_ptr& failure) {
  try {
    candles = closed_candles(rows, clock);
  } catch (...) {
    // An entry thus holds either candles or a failure, and read() raises the failure before it
    // looks at the candles.
    candles.clear();
    failure = std::current_exception();
  }
}

}  // namespace

MarketValue MarketValue::of_flag(bool value) {
  return MarketValue{value, value, false, value ? "TRUE" : "FALSE"};
}

// The flag follows the confirming words, not mere presence: "bullish" is truthy with a false flag,
// "yes" has both true.
MarketValue MarketValue::of_word(std::string_view word) {
  return MarketValue{!word.empty(), is_true_word(std::string(word)), false, platform::ascii_upper(word)};
}

// Registers each timeframe in the three maps a parsed market would fill. The candles are moved
// last because the lines before still ask whether they are empty.
TypedMarket::TypedMarket(market::MarketMap bars) {
  for (auto& [timeframe, candles] : bars) {
    top_entries_[timeframe] = TopEntry{!candles.empty(), std::nullopt};
    containers_.front().try_emplace(internal::_normalized_key(timeframe),
                                    MarketValue{!candles.empty(), !candles.empty(), false, {}});
    top_candles_[timeframe].candles = std::move(candles);
  }
}

TypedMarket TypedMarket::parse(const ManagementMarket& loose, const platform::Clock& clock) {
  TypedMarket out = parse_values(loose);
  if (!loose.is_object()) {
    // The dereference relies on parse_values having engaged every_timeframe_ for any market that
    // is not an object.
    read_rows(loose, clock, out.every_timeframe_->candles, out.every_timeframe_->failure);
    return out;
  }
  const auto read_candle_entries = [&clock](const json& mapping,
                                            std::map<std::string, CandleEntry, std::less<>>& into) {
    for (auto item = mapping.begin(); item != mapping.end(); ++item) {
      const json& value = item.value();
      // A timeframe may hold its rows directly, as {"M5": [...]}, or wrapped, as {"M5":
      // {"candles": [...]}}. Values giving no array in either form create no entry, so look-ups
      // pass on to the next candidate.
      const auto held = value.is_object() ? value.find("candles") : value.end();
      const bool wrapped = value.is_object() && held != value.end();
      const json& rows = wrapped ? *held : value;
      if (!rows.is_array()) continue;
      CandleEntry& entry = into[item.key()];
      entry.wrapped = wrapped;
      // Top-level arrays that are not bars also pass through here; a failure stays under their own
      // key and disturbs nobody who does not ask for that name.
      read_rows(rows, clock, entry.candles, entry.failure);
    }
  };

  read_candle_entries(loose, out.top_candles_);
  if (const auto nested = loose.find("timeframes"); nested != loose.end() && nested->is_object())
    read_candle_entries(*nested, out.nested_candles_);
  return out;
}

TypedMarket TypedMarket::parse_values(const ManagementMarket& loose) {
  TypedMarket out;
  if (!loose.is_object()) {
    out.every_timeframe_.emplace();  // a plain sequence: candles only, no flags nor trends
    return out;
  }
  // When two keys normalise to the same text, try_emplace keeps the first one met. The trend test
  // runs before the key is moved away.
  const auto read_container = [](const json& mapping, Container& into) {
    for (auto item = mapping.begin(); item != mapping.end(); ++item) {
      std::string key = internal::_normalized_key(item.key());
      const bool keep_word = may_hold_trend(key);
      into.try_emplace(std::move(key), value_of(item.value(), keep_word));
    }
  };
  // The market's own entries must fill the front container: searches start there, and set_flag and
  // set_trend write there.
  read_container(loose, out.containers_.front());
  for (const std::string_view name : kFlagContainers)
    if (const auto found = loose.find(std::string(name)); found != loose.end() && found->is_object())
      read_container(*found, out.containers_.emplace_back());
  if (const auto trends = loose.find("trends"); trends != loose.end() && trends->is_object())
    for (auto item = trends->begin(); item != trends->end(); ++item)
      out.trends_[item.key()] = value_of(item.value(), true);
  // Kept by raw name for the last step of trend(), which needs to know both whether the entry is
  // truthy and whether it carries its own "trend".
  for (auto item = loose.begin(); item != loose.end(); ++item) {
    TopEntry& entry = out.top_entries_[item.key()];
    entry.truthy = json_truthy(item.value());
    if (item.value().is_object())
      if (const auto trend = item.value().find("trend"); trend != item.value().end())
        entry.trend = value_of(*trend, true);
  }
  return out;
}

// The span borrows the entry's vector, so it is valid only while that entry stays unchanged.
std::span<const market::Candle> TypedMarket::read(const CandleEntry& entry) {
  if (entry.failure) std::rethrow_exception(entry.failure);
  return entry.candles;
}

// Tries the name as given, then upper-cased, then lower-cased, so "m5" finds "M5" but a mixed-case
// key is found only by its exact spelling.
const TypedMarket::CandleEntry* TypedMarket::named(
    const std::map<std::string, CandleEntry, std::less<>>& entries, std::string_view timeframe) const {
  if (entries.empty()) return nullptr;
  if (const auto found = entries.find(timeframe); found != entries.end()) return &found->second;
  if (const auto found = entries.find(platform::ascii_upper(timeframe)); found != entries.end())
    return &found->second;
  if (const auto found = entries.find(platform::ascii_lower(timeframe)); found != entries.end())
    return &found->second;
  return nullptr;
}

// The first entry found settles the answer, even when it is empty or holds a failure; later
// candidates are not tried.
std::span<const market::Candle> TypedMarket::candles(std::string_view timeframe) const {
  if (every_timeframe_) return read(*every_timeframe_);
  if (const CandleEntry* entry = named(top_candles_, timeframe)) return read(*entry);
  if (const auto all = top_candles_.find(std::string_view("candles")); all != top_candles_.end())
    return read(all->second);
  if (const CandleEntry* entry = named(nested_candles_, timeframe)) return read(*entry);
  // Reached only when no name matched: asking for "H4" where plain "M15" and "H1" lists exist
  // gives the "M15" candles. Nested entries never serve as this fallback.
  for (const std::string_view fallback : {"M5", "M15", "M1", "H1"})
    if (const auto found = top_candles_.find(fallback); found != top_candles_.end() && !found->second.wrapped)
      return read(found->second);
  return {};
}

template <typename Names>
const MarketValue* TypedMarket::value_of_names(const Names& names) const {
  if (every_timeframe_) return nullptr;
  // Containers form the outer loop, so position beats name order: for names {a, b}, a "b" in the
  // market itself wins over an "a" in "signals".
  for (const Container& container : containers_)
    for (const std::string_view name : names) {
      const auto found =
          normalized_already(name) ? container.find(name) : container.find(internal::_normalized_key(name));
      if (found != container.end()) return &found->second;
    }
  return nullptr;
}

const MarketValue* TypedMarket::value(std::initializer_list<std::string_view> names) const {
  return value_of_names(names);
}

const MarketValue* TypedMarket::value(const std::vector<std::string>& names) const {
  return value_of_names(names);
}

// The first entry found decides, so a false one in the market itself hides a true one of the same
// name in "signals".
bool TypedMarket::flag(std::initializer_list<std::string_view> names) const {
  const MarketValue* found = value(names);
  return found != nullptr && found->flag;
}

bool TypedMarket::flag(const std::vector<std::string>& names) const {
  const MarketValue* found = value(names);
  return found != nullptr && found->flag;
}

std::string TypedMarket::trend(std::string_view timeframe) const {
  if (every_timeframe_) return std::string();
  const std::string name(timeframe);
  const std::string upper = platform::ascii_upper(timeframe);
  // The temporary names live until this statement ends, and the returned pointer leads into
  // containers_, not into them.
  const MarketValue* found = value({name + "_trend", "trend_" + name});
  // The entry under the name, or under the upper-cased name when the first is missing or empty.
  const auto entry_for = [&](const auto& mapping, const auto& truthy) -> decltype(&mapping.begin()->second) {
    const auto exact = mapping.find(name);
    if (exact != mapping.end() && truthy(exact->second)) return &exact->second;
    if (const auto capital = mapping.find(upper); capital != mapping.end()) return &capital->second;
    return exact != mapping.end() ? &exact->second : nullptr;
  };
  // Only a missing or null entry moves on to the next source. An empty text under "M5_trend" is
  // neither, so it ends the search and the result is empty.
  if (found == nullptr || found->null)
    found = entry_for(trends_, [](const MarketValue& v) { return v.truthy; });
  if (found == nullptr || found->null) {
    // The entry is chosen by its truth value before its trend is looked at: a truthy "m5" without
    // a trend yields none, even if "M5" has one.
    const TopEntry* entry = entry_for(top_entries_, [](const TopEntry& e) { return e.truthy; });
    found = entry != nullptr && entry->trend ? &*entry->trend : nullptr;
  }
  return found == nullptr || found->null ? std::string() : found->word;
}

// Overwrites where parsing keeps the first, and since the front container is searched first, this
// value wins over the other containers. Replacing the top entry also drops any trend nested under
// that name.
void TypedMarket::set_flag(std::string_view name, bool value) {
  containers_.front().insert_or_assign(internal::_normalized_key(name), MarketValue::of_flag(value));
  top_entries_[std::string(name)] = TopEntry{value, std::nullopt};
}

// Adds to trends_ under the raw name; an existing non-null "{tf}_trend" entry still comes first in
// trend(). The two "trends" entries mirror what parsing an object with a non-empty "trends" member
// would leave.
void TypedMarket::set_trend(std::string_view timeframe, std::string_view word) {
  trends_.insert_or_assign(std::string(timeframe), MarketValue::of_word(word));
  containers_.front().insert_or_assign("trends", MarketValue{true, true, false, {}});
  top_entries_["trends"] = TopEntry{true, std::nullopt};
}

}  // namespace kelvoran_trading::management
