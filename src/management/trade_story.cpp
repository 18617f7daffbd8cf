// The assembly of a trade's story: the entry from the best source that knows each fact (the fill
// from the entry deal, the plan from the entry row, the scenario for older files), every change
// of stop or target with its author, management's decisions when they change, the partial closes
// and the exit from the deals, in time order.
#include "management/trade_story.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>

#include "platform/format.hpp"

namespace kelvoran_trading::management {

// Gives the stable text of an origin. `origin_of` reads the same four words back, so a new origin
// has to be added to both. With no `default` in the switch, compilers that warn about unhandled
// enumerators can point out a forgotten one; whatever leaves the switch becomes "unknown".
std::string_view origin_text(StoryOrigin origin) {
  switch (origin) {
    case StoryOrigin::automatic:
      return "automatic";
    case StoryOrigin::signal:
      return "signal";
    case StoryOrigin::ticket:
      return "ticket";
    case StoryOrigin::terminal:
      return "terminal";
    case StoryOrigin::unknown:
      break;
  }
  return "unknown";
}

// `exit` shares the final return, so a value outside the enumeration would also read as "exit".
std::string_view kind_text(StoryKind kind) {
  switch (kind) {
    case StoryKind::entry:
      return "entry";
    case StoryKind::stop_change:
      return "stop_change";
    case StoryKind::target_change:
      return "target_change";
    case StoryKind::change_refused:
      return "change_refused";
    case StoryKind::management:
      return "management";
    case StoryKind::partial_close:
      return "partial_close";
    case StoryKind::exit:
      break;
  }
  return "exit";
}

std::string_view author_text(StoryAuthor author) {
  switch (author) {
    case StoryAuthor::user:
      return "user";
    case StoryAuthor::protection:
      return "protection";
    case StoryAuthor::management:
      return "management";
    case StoryAuthor::terminal:
      return "terminal";
    case StoryAuthor::program:
      break;
  }
  return "program";
}

namespace {

using platform::format_general;

// The reverse of `origin_text` for the journal's text. The match is exact and case-sensitive; an
// empty or unlisted text gives `unknown`, not an error.
StoryOrigin origin_of(std::string_view text) {
  if (text == "automatic") return StoryOrigin::automatic;
  if (text == "signal") return StoryOrigin::signal;
  if (text == "ticket") return StoryOrigin::ticket;
  if (text == "terminal") return StoryOrigin::terminal;
  return StoryOrigin::unknown;
}

// Who closed: the broker for what it triggered, the user for a manual close, the protection for its
// trailing close, the program for a close it cannot name, management for every other reason.
StoryAuthor close_author(std::string_view reason) {
  // These codes are compared as exact text. A code listed in none of the tests below ends as
  // management's, so a new reason with another author needs its own line here.
  if (reason == "HARD_STOP_LOSS" || reason == "TAKE_PROFIT" || reason == "STOP_OUT" ||
      reason == "BROKER_CLOSE")
    return StoryAuthor::terminal;
  if (reason == "MANUAL_CLOSE") return StoryAuthor::user;
  if (reason == "STRUCTURAL_TRAILING") return StoryAuthor::protection;
  // An empty reason counts as the program's, which keeps it from falling through to management.
  if (reason == "PROGRAM_CLOSE" || reason.empty()) return StoryAuthor::program;
  return StoryAuthor::management;
}

// The French words for an author, used only inside event sentences; `author_text` gives the code
// form.
std::string_view author_words(StoryAuthor author) {
  switch (author) {
    case StoryAuthor::user:
      return "l'utilisateur";
    case StoryAuthor::protection:
      return "la protection";
    case StoryAuthor::management:
      return "la gestion";
    case StoryAuthor::terminal:
      return "le terminal";
    case StoryAuthor::program:
      break;
  }
  return "le programme";
}

// Turns a raw price into an optional level: zero, negative, NaN and infinite values all become
// absent. A row's stop of 0.0 is therefore told as "aucun" and never enters a risk computation or
// a comparison.
std::optional<double> positive(double value) {
  return std::isfinite(value) && value > 0.0 ? std::optional<double>(value) : std::nullopt;
}

std::string level_text(std::optional<double> level) { return level ? format_general(*level) : "aucun"; }

// Builds every stop or target event, accepted or refused, so their sentences stay alike. The
// author is always set on the event, but a refusal's sentence leaves it out and keeps only the
// label. `from` and `to` may be absent and are then written "aucun".
StoryEvent change_event(platform::UtcTime time, StoryKind kind, StoryAuthor author, std::string label,
                        std::optional<double> from, std::optional<double> to) {
  StoryEvent event;
  event.time = time;
  event.kind = kind;
  event.author = author;
  event.label = std::move(label);
  event.from = from;
  event.to = to;
  const std::string what = kind == StoryKind::target_change ? "Objectif" : "Stop";
  const std::string by = " par " + std::string(author_words(author));
  const std::string named = event.label.empty() ? "" : " (" + event.label + ")";
  if (kind == StoryKind::change_refused)
    event.text = "Changement du stop " + level_text(from) + " -> " + level_text(to) + " refuse" + named;
  else
    event.text = what + " deplace de " + level_text(from) + " a " + level_text(to) + by + named;
  return event;
}

// The facts in the order the rows were written, turned into events; the management decisions only
// when their action or severity changes.
class EventReader {
 public:
  // Holds a reference, so the vector must outlive the reader. One reader must see all the facts of
  // a position in order, because the severity and the last told decision carry over from row to
  // row.
  explicit EventReader(std::vector<StoryEvent>& events) : events_(events) {}

  // One row can give no event, one or two, since the stop and the target are compared separately.
  // Resending a stop of 1.0950 with a new target gives only a target change.
  void operator()(platform::UtcTime time, const journal::PositionModified& row) {
    const auto from = row.old_stop_loss ? positive(*row.old_stop_loss) : std::nullopt;
    if (!row.ok) {
      // A refused modification gives a single event about the stop, with the row's message as its
      // reason; the return keeps its levels from being told as accepted changes.
      auto event = change_event(time, StoryKind::change_refused, StoryAuthor::user, "", from,
                                positive(row.new_stop_loss));
      event.reason = row.message;
      events_.push_back(std::move(event));
      return;
    }
    const auto to = positive(row.new_stop_loss);
    // Only a usable new stop that differs from the old one is told. With no old stop, any usable
    // new one counts as a change.
    if (to && (!from || *from != *to))
      events_.push_back(change_event(time, StoryKind::stop_change, StoryAuthor::user, "", from, to));
    const auto target_from = row.old_take_profit ? positive(*row.old_take_profit) : std::nullopt;
    const auto target_to = positive(row.new_take_profit);
    if (target_to && (!target_from || *target_from != *target_to))
      events_.push_back(
          change_event(time, StoryKind::target_change, StoryAuthor::user, "", target_from, target_to));
  }
  void operator()(platform::UtcTime time, const journal::ProtectionStopChange& row) {
    // Unlike the user's modifications, the levels are not compared here: each row gives exactly
    // one event, whose kind depends on `ok`.
    auto event = change_event(time, row.ok ? StoryKind::stop_change : StoryKind::change_refused,
                              StoryAuthor::protection, row.label, positive(row.old_stop_loss),
                              positive(row.new_stop_loss));
    if (!row.ok) event.reason = row.message;
    events_.push_back(std::move(event));
  }
  void operator()(platform::UtcTime time, const journal::TerminalStopChange& row) {
    events_.push_back(change_event(time, StoryKind::stop_change, StoryAuthor::terminal, "",
                                   positive(row.old_stop_loss), positive(row.new_stop_loss)));
  }
  void operator()(platform::UtcTime time, const journal::StopMoveExecution& row) {
    auto event = change_event(time, row.ok ? StoryKind::stop_change : StoryKind::change_refused,
                              StoryAuthor::management, row.reason, positive(row.old_stop_loss),
                              positive(row.new_stop_loss));
    // The label keeps the rule that wanted the move in both cases; the reason becomes the
    // refusal's message when the move failed.
    event.reason = row.ok ? row.reason : row.message;
    events_.push_back(std::move(event));
  }
  // Produces no event: it only holds the severity until the next management check takes it.
  void operator()(platform::UtcTime, const PlanSeverity& row) { severity_ = row.severity; }
  void operator()(platform::UtcTime time, const journal::PositionManagementCheck& row) {
    const auto severity = severity_.empty() ? std::nullopt : std::optional<std::string>(severity_);
    // Cleared before the early return below, so a repeated decision also uses up its severity and
    // a later check without a plan row cannot inherit an old one.
    severity_.clear();
    // Compares with the last decision told, not with all earlier ones. HOLD/LOW, HOLD/LOW,
    // HOLD/MEDIUM, HOLD/LOW gives three events: the second is dropped, the fourth is told again. A
    // change of `current_r` or of the reason alone tells nothing.
    if (told_ && told_->first == row.action && told_->second == severity) return;
    told_ = std::pair(row.action, severity);
    StoryEvent event;
    event.time = time;
    event.kind = StoryKind::management;
    event.author = StoryAuthor::management;
    event.label = row.reason;
    event.action = row.action;
    event.severity = severity;
    event.r = row.current_r;
    event.reason = row.reason;
    event.text = "Gestion: " + row.action + " (" + row.reason + ") a " +
                 platform::format_fixed(row.current_r, 2) + "R";
    events_.push_back(std::move(event));
  }
  // Catches the record types without an overload above, such as `PositionEntry` or
  // `PositionClosed`, which are read elsewhere through `first_row` or a direct scan. `std::visit`
  // needs a call for each alternative; because of this one, a type newly added to `StoryRecord`
  // compiles and is silently ignored until it gets its own overload.
  template <typename Other>
  void operator()(platform::UtcTime, const Other&) {}

 private:
  // Borrowed, not owned.
  std::vector<StoryEvent>& events_;
  std::string severity_;  // of the plan row just before its decision's row
  // The action and severity of the last decision told; empty until the first one, which is
  // therefore always told.
  std::optional<std::pair<std::string, std::optional<std::string>>> told_;
};

// Finds the oldest fact of one type, as the facts come oldest first. The pointer refers into
// `facts` and is valid only while that vector is unchanged. When nothing matches, the result is
// null and `time` is left as it was.
template <typename Row>
const Row* first_row(const std::vector<StoryFact>& facts, platform::UtcTime* time = nullptr) {
  for (const StoryFact& fact : facts)
    if (const auto* row = std::get_if<Row>(&fact.record)) {
      if (time) *time = fact.time;
      return row;
    }
  return nullptr;
}

// Chooses a source for each fact separately, so one entry can mix the deal's price with the row's
// stop. Any of `deal`, `row`, `registered` and the scenario may be null; the times are used only
// where no better source exists.
StoryEntry story_entry_of(const StoryInputs& in, const StoryDeal* deal, const journal::PositionEntry* row,
                          platform::UtcTime row_time, const journal::PositionRegistered* registered,
                          platform::UtcTime registered_time) {
  const TradeScenario* scenario = in.scenario;
  StoryEntry entry;
  entry.time = deal ? deal->time : row ? row_time : scenario ? scenario->entered_at() : registered_time;
  entry.price = deal         ? deal->price
                : row        ? row->price
                : scenario   ? scenario->entry_price()
                : registered ? registered->entry_price
                             : 0.0;
  entry.volume = deal         ? deal->volume
                 : row        ? row->volume
                 : scenario   ? scenario->volume().value_or(0.0)
                 : registered ? registered->volume.value_or(0.0)
                              : 0.0;
  // A `StoryDeal` carries no stop, so the choice starts at the row. The first source present
  // decides alone: a row with a stop of 0 leaves the stop absent even if a scenario has one, and
  // `assemble_trade_story` may then fill it from the first stop change.
  entry.stop_loss = row          ? positive(row->stop_loss)
                    : scenario   ? positive(scenario->initial_stop_loss())
                    : registered ? positive(registered->initial_stop_loss)
                                 : std::nullopt;
  // The scenario's list comes first because it is the only source with several targets; the others
  // give at most one.
  if (scenario && !scenario->take_profits().empty()) {
    entry.take_profits = scenario->take_profits();
  } else if (const auto target = row          ? positive(row->take_profit)
                                 : scenario   ? scenario->take_profit()
                                 : registered ? positive(registered->take_profit)
                                              : std::nullopt) {
    entry.take_profits = {*target};
  }
  if (row) {
    entry.order_ticket = row->order_ticket;
    entry.rotation_index = row->rotation_index;
    entry.rotation_count = row->rotation_count;
    entry.confidence = row->confidence;
    entry.reasons = row->reasons;
    entry.analysis_report = row->analysis_report;
    entry.signal_token = row->signal_token;
  }
  // A scenario confidence of 0.0 is the field's default, so it is treated as not known and the
  // value stays absent.
  if (!entry.confidence && scenario && scenario->initial_confidence() > 0.0)
    entry.confidence = scenario->initial_confidence();
  if (entry.reasons.empty())
    entry.reasons = scenario     ? scenario->entry_reasons()
                    : registered ? registered->reasons
                                 : std::vector<std::string>{};
  return entry;
}

// `automatic` and `unknown` both fall to the program through `default`; a signal or a ticket
// counts as the user's decision.
StoryAuthor entry_author(StoryOrigin origin) {
  switch (origin) {
    case StoryOrigin::signal:
    case StoryOrigin::ticket:
      return StoryAuthor::user;
    case StoryOrigin::terminal:
      return StoryAuthor::terminal;
    default:
      return StoryAuthor::program;
  }
}

std::string origin_words(StoryOrigin origin) {
  switch (origin) {
    case StoryOrigin::automatic:
      return "cycle automatique";
    case StoryOrigin::signal:
      return "signal execute";
    case StoryOrigin::ticket:
      return "ticket d'ordre";
    case StoryOrigin::terminal:
      return "terminal";
    case StoryOrigin::unknown:
      break;
  }
  return "origine inconnue";
}

// Needs `story.entry`, `story.side` and `story.origin` to be final, since the sentence is written
// once from them. The initial stop goes in `to`, with `from` left absent.
StoryEvent entry_event(const TradeStory& story) {
  const StoryEntry& entry = story.entry;
  StoryEvent event;
  event.time = entry.time;
  event.kind = StoryKind::entry;
  event.author = entry_author(story.origin);
  event.label = origin_words(story.origin);
  event.to = entry.stop_loss;
  event.price = entry.price;
  event.volume = entry.volume;
  event.text = "Entree " + story.side + " " + format_general(entry.volume) + " lot a " +
               format_general(entry.price) + ", stop " + level_text(entry.stop_loss) + " (" +
               origin_words(story.origin) + ")";
  return event;
}

// The result at `price` in multiples of the initial risk, when the entry's stop gives one.
std::optional<double> r_of(const TradeStory& story, double price) {
  // Without a stop there is no risk to divide by, so the result is absent, not 0, which would read
  // as break-even.
  if (!story.entry.stop_loss) return std::nullopt;
  const double risk = std::abs(story.entry.price - *story.entry.stop_loss);
  // Written as a negation so that a NaN risk is rejected along with a stop placed exactly at the
  // entry.
  if (!(risk > 0.0)) return std::nullopt;
  // The sign follows the side, and anything but "SELL" is measured as a buy. A buy at 1.1000 with
  // its stop at 1.0950 risks 0.0050, so 1.1100 gives +2; a sell at 1.1000 with its stop at 1.1050
  // also gives +2 at 1.0900.
  const double move = story.side == "SELL" ? story.entry.price - price : price - story.entry.price;
  return move / risk;
}

// Price and profit are passed in because they differ by kind: a partial close gives its own
// deal's, the final exit gives the averaged price and the position's net. The volume, time and
// reason come from `deal` in both cases.
StoryEvent close_event(const TradeStory& story, const StoryDeal& deal, StoryKind kind, double price,
                       double profit) {
  StoryEvent event;
  event.time = deal.time;
  event.kind = kind;
  event.author = close_author(deal.exit_reason);
  event.label = deal.exit_reason;
  event.price = price;
  event.volume = deal.volume;
  event.reason = deal.exit_reason;
  event.r = r_of(story, price);
  const std::string what = kind == StoryKind::exit ? "Sortie" : "Cloture partielle";
  event.text = what + " a " + format_general(price) + " (" + deal.exit_reason + ") par " +
               std::string(author_words(event.author)) + ", resultat " + platform::format_fixed(profit, 2);
  return event;
}

// Requires at least one exit deal, as `exits.back()` is read without a check; the caller tests
// this. The story's entry must already be settled, because `r` and the duration are measured from
// it.
void add_exit(TradeStory& story, const StoryInputs& in, const std::vector<const StoryDeal*>& exits,
              double net) {
  double volume = 0.0;
  double weighted = 0.0;
  for (const StoryDeal* deal : exits) {
    volume += deal->volume;
    weighted += deal->volume * deal->price;
  }
  const StoryDeal& last = *exits.back();
  StoryExit exit;
  exit.time = last.time;
  // Weighted by volume: 0.10 lot at 1.2000 and 0.30 lot at 1.2040 give 0.4812 / 0.40 = 1.2030. If
  // the volumes sum to zero, the last deal's price avoids a division by zero.
  exit.price = volume > 0.0 ? weighted / volume : last.price;
  exit.reason = last.exit_reason;
  exit.profit = net;
  exit.r = r_of(story, exit.price);
  // Held at zero in case the deal's time comes before the entry's.
  exit.duration_seconds = std::max(0.0, std::chrono::duration<double>(exit.time - story.entry.time).count());
  // Excursions are kept as sizes; the adverse one is told below zero, as a result would be.
  if (in.scenario) {
    exit.mfe_r = std::abs(in.scenario->mfe_r());
    exit.mae_r = -std::abs(in.scenario->mae_r());
  } else if (const auto* closed = first_row<journal::PositionClosed>(in.facts)) {
    exit.mfe_r = std::abs(closed->mfe_r);
    exit.mae_r = -std::abs(closed->mae_r);
  }
  for (const StoryFact& fact : in.facts) {
    const auto* simulated = std::get_if<journal::EarlyExitSimulation>(&fact.record);
    // Only the first simulated CLOSE or REDUCE is kept. With a net of 12 and a simulated profit of
    // 20 the difference is -8, meaning the simulation would have booked more.
    if (!simulated || (simulated->action != "CLOSE" && simulated->action != "REDUCE")) continue;
    exit.early_exit = StoryEarlyExit{fact.time, simulated->action, simulated->reason,
                                     simulated->simulated_profit, net - simulated->simulated_profit};
    break;
  }
  story.events.push_back(close_event(story, last, StoryKind::exit, exit.price, net));
  story.exit = std::move(exit);
}

}  // namespace

// Works in dependent steps: gather deals and rows, settle the origin and entry, read the changes,
// fill a missing stop from them, then write the entry, the partial closes, the exit and the stop
// steps. The sentences and R values read the entry's stop, so it must be settled before any event
// that uses it is built.
std::optional<TradeStory> assemble_trade_story(const StoryInputs& in) {
  const StoryDeal* entry_deal = nullptr;
  std::vector<const StoryDeal*> exits;
  double net = 0.0;
  for (const StoryDeal& deal : in.deals) {
    // Summed over entry deals too, so costs charged at the opening count in the final result.
    net += deal.net;
    // The first entry deal stands for the entry; later ones add to the net but change neither its
    // price nor its volume.
    if (deal.entry && !entry_deal) entry_deal = &deal;
    if (!deal.entry) exits.push_back(&deal);
  }
  platform::UtcTime row_time{};
  platform::UtcTime registered_time{};
  const auto* row = first_row<journal::PositionEntry>(in.facts, &row_time);
  const auto* registered = first_row<journal::PositionRegistered>(in.facts, &registered_time);
  if (!in.scenario && in.deals.empty() && in.facts.empty()) return std::nullopt;

  TradeStory story;
  story.position_id = in.position_id;
  // An exit deal can stand in for a missing entry deal here because its `side` is the position's
  // direction. It is used for the symbol and side only, never for the entry's price or volume.
  const StoryDeal* any_deal = entry_deal ? entry_deal : exits.empty() ? nullptr : exits.front();
  story.symbol = any_deal      ? any_deal->symbol
                 : row         ? row->symbol
                 : in.scenario ? in.scenario->symbol()
                 : registered  ? registered->symbol
                               : "";
  story.side = any_deal      ? any_deal->side
               : row         ? row->side
               : in.scenario ? in.scenario->direction()
               : registered  ? registered->direction
                             : "";
  story.open = in.open;
  if (row) {
    story.origin = origin_of(row->origin);
  } else if (entry_deal) {
    // A `manual` deal gives `unknown`, since the maker alone does not say whether a signal or a
    // ticket was behind it.
    story.origin = entry_deal->maker == DealMaker::automatic ? StoryOrigin::automatic
                   : entry_deal->maker == DealMaker::other   ? StoryOrigin::terminal
                                                             : StoryOrigin::unknown;
  } else if (in.scenario || registered) {
    story.origin = StoryOrigin::automatic;
  }
  story.entry = story_entry_of(in, entry_deal, row, row_time, registered, registered_time);

  // Collected apart from `story.events` because the entry event must come first, yet its stop may
  // have to be found in these changes.
  std::vector<StoryEvent> changes;
  EventReader reader(changes);
  for (const StoryFact& fact : in.facts)
    std::visit([&](const auto& record) { reader(fact.time, record); }, fact.record);
  // A position opened elsewhere: its first known stop is the one its first change_event started from.
  if (!story.entry.stop_loss)
    for (const StoryEvent& event : changes)
      if (event.kind == StoryKind::stop_change || event.kind == StoryKind::change_refused) {
        // The search ends at the first stop event even when its `from` is absent: the position
        // then had no stop at the start, and its R values stay absent.
        story.entry.stop_loss = event.from;
        break;
      }
  story.events.push_back(entry_event(story));
  std::move(changes.begin(), changes.end(), std::back_inserter(story.events));
  // While the position is open, every exit deal is a partial close; once closed, the last one is
  // the final exit. Three exits give 3 partial closes when open and 2 when closed. The empty case
  // is tested first because `exits.size() - 1` is unsigned and would wrap to a huge count.
  const std::size_t partial_count = in.open ? exits.size() : exits.empty() ? 0 : exits.size() - 1;
  for (std::size_t index = 0; index < partial_count; ++index)
    story.events.push_back(
        close_event(story, *exits[index], StoryKind::partial_close, exits[index]->price, exits[index]->net));
  // Rows are written as things happen and deals carry their own times: one stable order by time,
  // the entry kept first and the exit added last.
  std::stable_sort(story.events.begin() + 1, story.events.end(),
                   [](const StoryEvent& a, const StoryEvent& b) { return a.time < b.time; });
  // Raising earlier times to the entry's keeps the sorted order, since all events moved land on
  // the same first instant.
  for (StoryEvent& event : story.events)
    if (event.time < story.entry.time) event.time = story.entry.time;
  // Runs after the sort, so the exit stays last even when another event has the same or a later
  // time.
  if (!in.open && !exits.empty()) add_exit(story, in, exits, net);

  // Starts the stop's path at the entry. An initial stop of 1.0900, a move to 1.0950 and a refused
  // move to 1.0980 give two steps, 1.0900 and 1.0950; without a known initial stop the path begins
  // at the first accepted change.
  if (story.entry.stop_loss) story.stop_steps.push_back({story.entry.time, *story.entry.stop_loss});
  for (const StoryEvent& event : story.events)
    if (event.kind == StoryKind::stop_change && event.to) story.stop_steps.push_back({event.time, *event.to});
  return story;
}

}  // namespace kelvoran_trading::management
