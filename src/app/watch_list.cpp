#include "app/watch_list.hpp"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <exception>
#include <set>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/text.hpp"

namespace kelvoran_trading::app {
namespace {

// The word lists read in a listed name: the two that make it a candidate, and the gateway's words
// of the Boom and Crash indices.
enum class WordList : unsigned { synthetic = 1U, standard_market = 2U, boom_crash = 4U };

// Which word lists occur in a text, found in one pass. The listing holds up to 800 names, most of
// which contain none of the words, so a position is first tested against the set of the words'
// first two bytes, and only then compared with the words that start there.
class ListedWords {
 public:
  ListedWords() {
    add(SYNTHETIC_WORDS, WordList::synthetic);
    add(STANDARD_MARKET_WORDS, WordList::standard_market);
    add(gateway::MT5Gateway::BOOM_CRASH_WORDS, WordList::boom_crash);
  }

  // A set of WordList bits.
  unsigned lists_in(std::string_view text) const {
    unsigned found = 0;
    const char* const end = text.data() + text.size();
    for (const char* at = text.data(); end - at >= 2; ++at) {
      if (!openings_[opening(at[0], at[1])]) continue;
      const std::string_view rest(at, static_cast<std::size_t>(end - at));
      for (const Word& word : by_first_byte_[static_cast<unsigned char>(at[0])]) {
        if (at[1] == word.text[1] && rest.starts_with(word.text)) found |= static_cast<unsigned>(word.list);
      }
    }
    return found;
  }

  static bool has(unsigned lists, WordList list) { return (lists & static_cast<unsigned>(list)) != 0; }

 private:
  struct Word {
    std::string_view text;
    WordList list;
  };

  static std::size_t opening(char first, char second) {
    return static_cast<std::size_t>(static_cast<unsigned char>(first)) << 8 |
           static_cast<unsigned char>(second);
  }

  // Every word has two bytes or more.
  void add(const auto& words, WordList list) {
    for (const std::string_view word : words) {
      openings_.set(opening(word[0], word[1]));
      by_first_byte_[static_cast<unsigned char>(word.front())].push_back({word, list});
    }
  }

  std::bitset<1U << 16> openings_;
  std::array<std::vector<Word>, 256> by_first_byte_;
};

// A listed name on its way through the ranking, with its compact form.
struct Candidate {
  const std::string* name;
  std::string compact;
};

// Synthetic names first, then the ordinary markets, each group in listing order, without the Boom
// and Crash indices when they are disabled. A name of both groups, or listed twice, appears more
// than once here; the ranking keeps its first occurrence.
std::vector<Candidate> candidates_of(const std::vector<std::string>& available, const WatchListRules& rules) {
  static const ListedWords words;
  std::vector<Candidate> synthetic;
  std::vector<Candidate> standard;
  for (const std::string& name : available) {
    std::string compact = compact_symbol(name);
    const unsigned lists = words.lists_in(compact);
    // The gateway's rule for Boom and Crash indices, read on the compact form like its own.
    if (rules.disable_boom_crash && ListedWords::has(lists, WordList::boom_crash)) continue;
    // Synthetic words are read in the lower-case name. A word of letters there is still whole in the
    // compact form, so only the few names whose compact form holds one need their lower-case form.
    if (ListedWords::has(lists, WordList::synthetic) &&
        ListedWords::has(words.lists_in(platform::fold_case(name)), WordList::synthetic)) {
      synthetic.push_back({&name, compact});
    }
    if (ListedWords::has(lists, WordList::standard_market)) standard.push_back({&name, std::move(compact)});
  }
  synthetic.insert(synthetic.end(), std::make_move_iterator(standard.begin()),
                   std::make_move_iterator(standard.end()));
  return synthetic;
}

// The first eight bytes of a text as a number that orders like the text (a compact form holds no
// zero byte), so that most comparisons of compact forms need no string comparison.
std::uint64_t leading_bytes(const std::string& text) {
  std::uint64_t value = 0;
  for (std::size_t index = 0; index < 8; ++index)
    value = value << 8 | (index < text.size() ? static_cast<unsigned char>(text[index]) : 0U);
  return value;
}

// The ranking key of a candidate. Its position among the candidates breaks ties, so that names of
// equal rank keep their order and a name's first occurrence comes before its repeats.
struct RankKey {
  int focus;  // 0 for the focus symbol, else 1
  std::size_t priority;
  std::uint64_t compact_start;
  const std::string* compact;
  std::size_t position;
  const std::string* name;

  bool operator<(const RankKey& other) const {
    if (focus != other.focus) return focus < other.focus;
    if (priority != other.priority) return priority < other.priority;
    if (compact_start != other.compact_start) return compact_start < other.compact_start;
    if (const int order = compact->compare(*other.compact); order != 0) return order < 0;
    return position < other.position;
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
  const std::vector<Candidate> candidates = candidates_of(available, rules);
  const std::string focus = compact_symbol(rules.focus_symbol);
  std::vector<RankKey> ranked;
  ranked.reserve(candidates.size());
  for (const Candidate& candidate : candidates) {
    ranked.push_back({candidate.compact == focus ? 0 : 1, priority_of_compact(candidate.compact),
                      leading_bytes(candidate.compact), &candidate.compact, ranked.size(), candidate.name});
  }
  std::sort(ranked.begin(), ranked.end());

  // Repeats of a name share its compact form, so they fall in the run of its compact form, after
  // the first occurrence: dropping them there is dropping them before the ranking.
  std::vector<std::string> watch_list;
  std::size_t run_start = 0;
  for (std::size_t index = 0; index < ranked.size() && watch_list.size() < rules.max_watchlist; ++index) {
    if (*ranked[index].compact != *ranked[run_start].compact) run_start = index;
    const auto repeats = [&](const RankKey& earlier) { return *earlier.name == *ranked[index].name; };
    if (std::none_of(ranked.begin() + static_cast<std::ptrdiff_t>(run_start),
                     ranked.begin() + static_cast<std::ptrdiff_t>(index), repeats)) {
      watch_list.push_back(*ranked[index].name);
    }
  }
  return watch_list;
}

void AutoWatchList::refresh(std::vector<std::string> eligible) {
  if (eligible == candidates_) return;
  candidates_ = std::move(eligible);
  cursor_ = 0;
}

std::string AutoWatchList::advance() {
  // The cursor stays below the length, so an empty list fails here rather than dividing by zero.
  const std::string symbol = candidates_.at(cursor_);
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
