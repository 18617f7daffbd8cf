#include "app/watch_list.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <unordered_set>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::app {
namespace {

bool contains_any(std::string_view text, const auto& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

// A listed name on its way through the ranking, with the forms the rules compare.
struct Candidate {
  const std::string* name;
  std::string compact;
};

// Synthetic names first, then the ordinary markets, each group in listing order. A name of both
// groups appears twice here; the ranking keeps its first occurrence.
std::vector<Candidate> candidates_of(const std::vector<std::string>& available) {
  std::vector<Candidate> synthetic;
  std::vector<Candidate> standard;
  for (const std::string& name : available) {
    std::string compact = compact_symbol(name);
    if (contains_any(platform::fold_case(name), SYNTHETIC_WORDS)) synthetic.push_back({&name, compact});
    if (contains_any(compact, STANDARD_MARKET_WORDS)) standard.push_back({&name, std::move(compact)});
  }
  synthetic.insert(synthetic.end(), std::make_move_iterator(standard.begin()),
                   std::make_move_iterator(standard.end()));
  return synthetic;
}

struct RankKey {
  int focus;  // 0 for the focus symbol, else 1
  std::size_t priority;
  const std::string* compact;

  bool operator<(const RankKey& other) const {
    if (focus != other.focus) return focus < other.focus;
    if (priority != other.priority) return priority < other.priority;
    return *compact < *other.compact;
  }
};

std::size_t priority_of_compact(const std::string& compact) {
  static const std::vector<std::string> listed = [] {
    std::vector<std::string> forms;
    for (const std::string_view entry : AUTO_PRIORITY) forms.push_back(compact_symbol(entry));
    return forms;
  }();
  const auto found = std::find(listed.begin(), listed.end(), compact);
  return found == listed.end() ? UNLISTED_AUTO_PRIORITY : static_cast<std::size_t>(found - listed.begin());
}

}  // namespace

std::string compact_symbol(std::string_view name) { return platform::normalize_symbol(name); }

std::size_t auto_priority(std::string_view name) { return priority_of_compact(compact_symbol(name)); }

std::vector<std::string> eligible_auto_symbols(const std::vector<std::string>& available,
                                               const WatchListRules& rules) {
  std::vector<Candidate> candidates = candidates_of(available);
  if (rules.disable_boom_crash) {
    std::erase_if(candidates, [](const Candidate& candidate) {
      return gateway::MT5Gateway::is_spike_synthetic_symbol(candidate.compact);
    });
  }
  std::unordered_set<std::string_view> seen;
  std::erase_if(candidates, [&](const Candidate& candidate) { return !seen.insert(*candidate.name).second; });

  const std::string focus = compact_symbol(rules.focus_symbol);
  std::vector<std::pair<RankKey, const std::string*>> ranked;
  ranked.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    const RankKey key{candidate.compact == focus ? 0 : 1, priority_of_compact(candidate.compact),
                      &candidate.compact};
    ranked.emplace_back(key, candidate.name);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& left, const auto& right) { return left.first < right.first; });
  if (ranked.size() > rules.max_watchlist) ranked.resize(rules.max_watchlist);

  std::vector<std::string> watch_list;
  watch_list.reserve(ranked.size());
  for (const auto& entry : ranked) watch_list.push_back(*entry.second);
  return watch_list;
}

void AutoWatchList::refresh(std::vector<std::string> eligible) {
  if (eligible == candidates_) return;
  candidates_ = std::move(eligible);
  cursor_ = 0;
}

std::string AutoWatchList::advance() {
  const std::string symbol = candidates_.at(cursor_ % candidates_.size());
  cursor_ = (cursor_ + 1) % candidates_.size();
  return symbol;
}

NextAutoSymbol next_auto_symbol(AutoWatchList& watch_list, std::vector<std::string> eligible,
                                AutoPositionReader& positions, std::optional<std::int64_t> per_symbol_limit) {
  watch_list.refresh(std::move(eligible));
  const std::size_t watched = watch_list.candidates().size();
  if (watched == 0) return {"", "aucun marche AUTO eligible"};

  // Ordered, so the notes come out distinct and alphabetical.
  std::set<std::string> notes;
  for (std::size_t tried = 0; tried < watched; ++tried) {
    std::string symbol = watch_list.advance();
    if (!per_symbol_limit) return {std::move(symbol), ""};
    std::int64_t open = 0;
    try {
      open = positions.count(symbol);
    } catch (const std::exception&) {
      notes.insert("positions indisponibles");
      continue;
    }
    if (open >= *per_symbol_limit) {
      notes.insert("limite par actif atteinte");
      continue;
    }
    return {std::move(symbol), ""};
  }

  std::string reason = "tous les marches sont temporairement indisponibles";
  if (!notes.empty()) {
    std::string joined;
    for (const std::string& note : notes) joined += (joined.empty() ? "" : ", ") + note;
    reason += " (" + joined + ")";
  }
  return {"", std::move(reason)};
}

}  // namespace kelvoran_trading::app
