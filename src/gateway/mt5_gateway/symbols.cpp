/*
 * Lists the terminal's instruments and turns a typed name into one the terminal knows. The lookups
 * share a catalogue that is fetched again once it is `SYMBOLS_CACHE_SECONDS` old; its two vectors,
 * entries and normalized names, correspond index by index. Searching uses the normalized names,
 * while the names handed back keep the terminal's spelling.
 */
#include <algorithm>
#include <unordered_set>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::gateway {
namespace {

// Families listed before every other instrument.
constexpr std::array<std::string_view, 6> kPreferredWords = {"volatility", "xau",   "gold",
                                                             "boom",       "crash", "step"};
// Tried in this order and compared exactly, case included.
constexpr std::array<std::string_view, 4> kDefaultCandidates = {
    "Volatility 75 Index", "Volatility 75 (1s) Index", "XAUUSD", "GOLD"};

bool contains_any(std::string_view text, const auto& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) {
    return text.find(word) != std::string_view::npos;
  });
}

// Characters as the terminal spells the name (UTF-8 code points).
std::size_t character_count(std::string_view text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts as
  // one character.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  }));
}

}  // namespace

// The reference points into the cache, which a later call may replace: copy the shared pointer to
// keep a list longer.
const SymbolsCache& MT5Gateway::_symbol_catalogue() {
  if (_symbols_cache && _clock->monotonic() - _symbols_cache->fetched_at < SYMBOLS_CACHE_SECONDS) {
    return *_symbols_cache;
  }
  // Read before the fetch, so the time the fetch takes counts towards the age of the catalogue.
  const double fetched_at = _clock->monotonic();
  auto fetched = _terminal->symbols_get();
  // A fetch without a result becomes an empty list, cached like any other until it expires.
  auto symbols = std::make_shared<std::vector<terminal::SymbolEntry>>(
      fetched ? std::move(*fetched) : std::vector<terminal::SymbolEntry>{});
  auto normalized = std::make_shared<std::vector<std::string>>();
  normalized->reserve(symbols->size());
  for (const auto& symbol : *symbols)
    normalized->push_back(platform::normalize_symbol(symbol.name));
  _symbols_cache = SymbolsCache{fetched_at, std::move(symbols), std::move(normalized)};
  return *_symbols_cache;
}

bool MT5Gateway::is_spike_synthetic_symbol(std::string_view symbol) {
  return contains_any(platform::normalize_symbol(symbol), BOOM_CRASH_WORDS);
}

std::vector<std::string> MT5Gateway::available_symbols() {
  // This copy of the shared pointer keeps the names alive for the string views held in `seen`.
  const auto symbols = _symbol_catalogue().symbols;
  struct Listed {
    bool preferred;
    std::string folded;
    std::string name;
  };
  std::vector<Listed> listed;
  std::unordered_set<std::string_view> seen;
  for (const auto& symbol : *symbols) {
    if (!seen.insert(symbol.name).second) continue;
    std::string folded = platform::fold_case(symbol.name);
    // Must be worked out before the next statement moves `folded` away.
    const bool preferred = contains_any(folded, kPreferredWords);
    listed.push_back({preferred, std::move(folded), symbol.name});
  }
  // UTF-8 byte order is code-point order, so plain string comparison orders the folded names.
  std::sort(listed.begin(), listed.end(), [](const Listed& left, const Listed& right) {
    if (left.preferred != right.preferred) return left.preferred;
    if (left.folded != right.folded) return left.folded < right.folded;
    return left.name < right.name;
  });
  // Cut after sorting, so the preferred families are the last to be dropped.
  if (listed.size() > MAX_LISTED_SYMBOLS) listed.resize(MAX_LISTED_SYMBOLS);
  std::vector<std::string> names;
  names.reserve(listed.size());
  for (auto& entry : listed) names.push_back(std::move(entry.name));
  return names;
}

// An exact normalized match wins, then the shortest name containing the query, then the query
// itself unchanged. If "XAUUSD" and "XAUUSD.m" both contain it, the first is chosen with 6
// characters against 8.
std::string MT5Gateway::resolve_symbol(const std::string& query) {
  const std::string wanted = platform::normalize_symbol(query);
  const auto& catalogue = _symbol_catalogue();
  const auto& symbols = *catalogue.symbols;
  const auto& normalized = *catalogue.normalized_names;
  for (std::size_t index = 0; index < symbols.size(); ++index) {
    if (normalized[index] == wanted) return symbols[index].name;
  }
  // An empty text is found in every name, so going on would pick the shortest symbol of the whole
  // catalogue.
  if (wanted.empty()) return query;
  const terminal::SymbolEntry* shortest = nullptr;
  std::size_t shortest_length = 0;
  for (std::size_t index = 0; index < symbols.size(); ++index) {
    if (normalized[index].find(wanted) == std::string::npos) continue;
    const std::size_t length = character_count(symbols[index].name);
    // The strict comparison keeps the first listed among names of equal length.
    if (shortest == nullptr || length < shortest_length) {
      shortest = &symbols[index];
      shortest_length = length;
    }
  }
  return shortest != nullptr ? shortest->name : query;
}

std::string MT5Gateway::default_symbol() {
  const auto symbols = _symbol_catalogue().symbols;
  for (const auto candidate : kDefaultCandidates) {
    const bool listed = std::any_of(symbols->begin(), symbols->end(),
                                    [&](const auto& symbol) { return symbol.name == candidate; });
    // A candidate the terminal refuses to select is passed over for the next one.
    if (listed && _terminal->symbol_select(std::string(candidate))) return std::string(candidate);
  }
  for (const auto& symbol : *symbols) {
    if (symbol.visible.value_or(false) && _terminal->symbol_select(symbol.name)) return symbol.name;
  }
  // Empty when no symbol could be selected; callers have to allow for it.
  return "";
}

}  // namespace kelvoran_trading::gateway
