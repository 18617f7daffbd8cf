/*
 * Turns a seed into a plan of symbols, settings, limits and timed events, then plays that plan
 * against the program in simulated time. `make_plan` draws the plan up front; `Sequence::run`
 * steps an offset `at` in milliseconds from the start, applying due events, reading the books and
 * driving the protection and automatic ticks by hand. One manual clock is shared by the fault
 * stream, the link rig and the world, so when a slow call moves the clock, the loop follows it.
 * Broken rules, and exceptions caught while running, gather in the checks and are copied into the
 * outcome at the end.
 */
#include "soak/soak_sequence.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <set>

#include <nlohmann/json.hpp>

#include "gateway/mt5_gateway/mt5_gateway.hpp"
#include "platform/time_text.hpp"
#include "soak/soak_checks.hpp"
#include "soak/soak_world.hpp"

namespace kelvoran_trading::soak {

namespace {

using Milliseconds = std::int64_t;

constexpr Milliseconds SEQUENCE_MS = 2 * 3'600'000;
constexpr Milliseconds LINK_SEQUENCE_MS = 30 * 60'000;
// Bursts and restarts are planned no later than this long before the planned end: up to 6,600,000
// ms in a 7,200,000 ms sequence, and up to 1,200,000 ms in the link mode's 1,800,000 ms.
constexpr Milliseconds CALM_ENDING_MS = 10 * 60'000;
constexpr Milliseconds AUTO_TICK_MS = 500;
// Wait between cycles when no position is open; with one open, the loop ticks every AUTO_TICK_MS
// instead.
constexpr Milliseconds CYCLE_MS = 2'000;

const std::vector<std::string> SPIKE_SYMBOLS = {"Boom 300 Index",  "Boom 500 Index",  "Boom 1000 Index",
                                                "Crash 300 Index", "Crash 500 Index", "Crash 1000 Index"};
const std::vector<std::string> JUMP_SYMBOLS = {"Jump 10 Index", "Jump 25 Index", "Jump 50 Index",
                                               "Jump 75 Index", "Jump 100 Index"};
const std::vector<std::string> OTHER_SYMBOLS = {"Volatility 75 Index", "Volatility 100 (1s) Index",
                                                "Step Index", "Volatility 25 Index"};

// The guards of the cycle that switch automatic trading off.
const std::set<std::string> SWITCHED_OFF_STATES = {"DISCONNECTED", "UNSUPPORTED", "ACCOUNT_MODE_BLOCKED",
                                                   "REAL_CONFIRMATION_REQUIRED"};

enum class EventKind { intensity, restart, foreign_open, foreign_close };

// `at` counts milliseconds from the sequence's start. `intensity` matters to intensity events
// alone, and `symbol`, `buy` and `with_stop` to foreign openings alone.
struct Event {
  Milliseconds at = 0;
  EventKind kind = EventKind::intensity;
  double intensity = 0.0;
  std::string symbol;
  bool buy = true;
  bool with_stop = false;
};

// Leaving out the intensity gives 0.0, which for an intensity event means the start of a calm
// spell.
Event event_at(Milliseconds at, EventKind kind, double intensity = 0.0) {
  Event event;
  event.at = at;
  event.kind = kind;
  event.intensity = intensity;
  return event;
}

struct Plan {
  WorldSetup world;
  SoakLimits limits;
  std::vector<Event> events;  // in time order
  Milliseconds length = SEQUENCE_MS;
};

// `choices` must not be empty, since size() - 1 would wrap to a huge index. The result refers into
// `choices`, so a caller passing a temporary vector must copy the value within the same
// expression.
template <typename T>
const T& pick(std::mt19937_64& random, const std::vector<T>& choices) {
  return choices[std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(random)];
}

Milliseconds between(std::mt19937_64& random, Milliseconds low, Milliseconds high) {
  return std::uniform_int_distribution<Milliseconds>(low, high)(random);
}

// Picks 3 to 5 distinct symbols with at least one from the spike list and one from the jump list.
// The braced list evaluates left to right, so these two draws come in a fixed order for a given
// seed.
std::vector<std::string> choose_symbols(std::mt19937_64& random) {
  std::vector<std::string> symbols = {pick(random, SPIKE_SYMBOLS), pick(random, JUMP_SYMBOLS)};
  std::vector<std::string> rest = SPIKE_SYMBOLS;
  rest.insert(rest.end(), JUMP_SYMBOLS.begin(), JUMP_SYMBOLS.end());
  rest.insert(rest.end(), OTHER_SYMBOLS.begin(), OTHER_SYMBOLS.end());
  const auto wanted = static_cast<std::size_t>(between(random, 3, 5));
  // Duplicates are drawn again rather than counted. The loop can end because the three lists hold
  // 15 different names and at most 5 are wanted.
  while (symbols.size() < wanted) {
    const std::string& next = pick(random, rest);
    if (std::find(symbols.begin(), symbols.end(), next) == symbols.end()) symbols.push_back(next);
  }
  return symbols;
}

// Every draw comes from one generator, so adding, removing or moving a draw changes the rest of
// the plan for existing seeds. The limits drawn here go both into the program's settings and to
// the checks, which keeps the two in agreement.
Plan make_plan(std::uint64_t seed, const std::filesystem::path& folder, Milliseconds length) {
  std::mt19937_64 random(seed * 0x9E3779B97F4A7C15ULL + 0x5041u);
  Plan plan;
  plan.length = length;
  plan.world.folder = folder;
  plan.world.market_seed = seed;
  plan.world.symbols = choose_symbols(random);
  // A weekday or a weekend day in early 2026, starting between 01:00 and 21:00 UTC so that the two
  // hours stay inside one trading day.
  plan.world.start =
      platform::from_epoch_seconds(1'767'225'600.0 + 86'400.0 * static_cast<double>(between(random, 0, 60)) +
                                   static_cast<double>(between(random, 3'600, 75'600)));
  plan.limits.max_auto_positions = between(random, 2, 4);
  plan.limits.max_per_symbol = between(random, 1, 2);
  plan.limits.max_daily_entries = between(random, 3, 12);
  plan.limits.daily_loss_percent = pick(random, std::vector<double>{0.5, 1.0, 2.0});
  plan.limits.aggregate_cap_percent = pick(random, std::vector<double>{1.5, 3.0, 5.0});
  plan.world.settings = {
      {"auto_disable_boom_crash", false},
      {"max_risk_percent", pick(random, std::vector<double>{0.5, 1.0})},
      {"daily_loss_percent", plan.limits.daily_loss_percent},
      {"max_auto_positions", plan.limits.max_auto_positions},
      {"max_auto_positions_per_symbol", plan.limits.max_per_symbol},
      {"max_daily_auto_trades", plan.limits.max_daily_entries},
      {"max_aggregate_open_risk_percent", plan.limits.aggregate_cap_percent},
      {"auto_cooldown_minutes", between(random, 0, 2)},
      {"max_consecutive_losses", std::min<std::int64_t>(5, plan.limits.max_daily_entries)},
      {"max_daily_auto_losses", plan.limits.max_daily_entries},
      {"daily_win_target", plan.limits.max_daily_entries},
      {"early_exit_simulation", between(random, 0, 1) == 1},
      {"spike_tick_protection_interval_seconds", pick(random, std::vector<double>{0.1, 0.25, 0.5})},
      {"max_auto_watchlist", static_cast<std::int64_t>(plan.world.symbols.size())}};

  // Bursts of faults between calm spells; the last ten minutes are calm, for the recovery check.
  for (Milliseconds at = between(random, 0, 300'000); at < length - CALM_ENDING_MS;) {
    const double intensity = std::uniform_real_distribution<double>(0.02, 0.2)(random);
    plan.events.push_back(event_at(at, EventKind::intensity, intensity));
    // The burst's end is clamped to the start of the calm ending: one that starts at 6,500,000 and
    // lasts 400,000 would end at 6,900,000, but its calm event is placed at 6,600,000. The gap
    // added afterwards then carries `at` past the loop's bound.
    at += between(random, 30'000, 600'000);
    plan.events.push_back(event_at(std::min(at, length - CALM_ENDING_MS), EventKind::intensity));
    at += between(random, 60'000, 900'000);
  }
  for (Milliseconds count = between(random, 1, 4); count > 0; --count)
    plan.events.push_back(event_at(between(random, 60'000, length - CALM_ENDING_MS), EventKind::restart));
  for (Milliseconds count = between(random, 0, 3); count > 0; --count) {
    Event open = event_at(between(random, 0, length - CALM_ENDING_MS), EventKind::foreign_open);
    open.symbol = pick(random, plan.world.symbols);
    open.buy = between(random, 0, 1) == 1;
    // One opening in three carries a stop.
    open.with_stop = between(random, 0, 2) == 0;
    plan.events.push_back(open);
    // The close comes 1 to 30 minutes after its opening, so it may fall within the calm ending or
    // beyond the end of the sequence, in which case the loop never reaches it.
    plan.events.push_back(event_at(open.at + between(random, 60'000, 1'800'000), EventKind::foreign_close));
  }
  // Events were pushed by kind, not by time, and `run` walks them with a single index, so they
  // must be sorted. A stable sort keeps the pushed order for equal times, which leaves the replay
  // independent of the library's sort.
  std::stable_sort(plan.events.begin(), plan.events.end(),
                   [](const Event& left, const Event& right) { return left.at < right.at; });
  return plan;
}

// The world's setup with the link's hooks, in the link mode.
WorldSetup linked(WorldSetup setup, LinkRig* link) {
  // Without a rig the hooks stay empty, and the world gives the program a plain handle on the
  // simulator.
  if (!link) return setup;
  setup.program_terminal = [link](const auto& broker) { return link->program_terminal(broker); };
  setup.terminal_path = [link] { return link->path(); };
  return setup;
}

// Plays one plan, once. Member order matters: each of the clock, stream, link, world and checks is
// built from members declared before it, and destruction runs in reverse, so the checks go before
// the world they were built on.
class Sequence {
 public:
  // The fault stream's seed is the sequence seed mixed with a constant, so faults are drawn apart
  // from the plan. The link rig is also given the moment the calm ending starts, 20 minutes after
  // the start in the link mode.
  Sequence(std::uint64_t seed, const std::filesystem::path& folder, SoakMode mode)
      : plan_(make_plan(seed, folder, mode == SoakMode::link ? LINK_SEQUENCE_MS : SEQUENCE_MS)),
        clock_(std::make_shared<platform::ManualClock>(plan_.world.start)),
        stream_(std::make_shared<testing::FaultStream>(seed ^ 0xFA17ED5EEDULL, clock_)),
        link_(mode == SoakMode::link
                  ? std::make_unique<LinkRig>(
                        seed, folder, clock_, stream_,
                        plan_.world.start + std::chrono::milliseconds{plan_.length - CALM_ENDING_MS})
                  : nullptr),
        world_(linked(plan_.world, link_.get()), stream_, clock_),
        checks_(world_, *stream_, plan_.limits) {
    if (link_) checks_.set_link_up([link = link_.get()] { return link->link_up(); });
    end_ = plan_.length;
    outcome_.seed = seed;
    outcome_.story.push_back("symboles: " + nlohmann::json(plan_.world.symbols).dump());
    outcome_.story.push_back("debut: " + platform::format_iso_z(plan_.world.start));
    outcome_.story.push_back("reglages: " + plan_.world.settings.dump());
  }

  SequenceOutcome run();

 private:
  void advance_to(Milliseconds at);
  Milliseconds elapsed() const;
  void apply(const Event& event);
  void open_foreign(const Event& event);
  void close_foreign();
  void spike_ticks_until(Milliseconds at);
  void auto_tick(Milliseconds at);
  // Reads the books: any position open, and the Boom and Crash symbols among them; a read after no
  // action since the last one (no tick, event or restart step, the clock where it was) is skipped,
  // as it would answer the same.
  void look_at_books();
  void see_books(const std::vector<terminal::Position>& open);

  Plan plan_;
  std::shared_ptr<platform::ManualClock> clock_;
  std::shared_ptr<testing::FaultStream> stream_;
  std::unique_ptr<LinkRig> link_;  // the link mode's; outlives the world's programs
  SoakWorld world_;
  SoakChecks checks_;
  SequenceOutcome outcome_;
  std::set<std::uint64_t> foreign_tickets_;
  bool positions_open_ = false;
  bool spike_positions_open_ = false;
  bool books_seen_ = false;  // nothing has acted since the harness last read the books
  Milliseconds cycle_due_ = 0;
  Milliseconds next_spike_ = 0;
  Milliseconds spike_ms_ = 100;
  Milliseconds end_ = SEQUENCE_MS;
};

// Moves the clock forward only. If slow calls have already carried it past `at`, nothing happens
// and the caller runs late.
void Sequence::advance_to(Milliseconds at) {
  const auto target = plan_.world.start + std::chrono::milliseconds{at};
  const auto now = clock_->utc_now();
  if (target > now) clock_->advance(std::chrono::duration<double>(target - now).count());
}

Milliseconds Sequence::elapsed() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->utc_now() - plan_.world.start).count();
}

// Applies one event and marks the books as unread, since it may change them. A calm event can push
// the end back: planned for 6,600,000 but applied when the clock reads 6,900,000, it moves the end
// from 7,200,000 to 7,500,000.
void Sequence::apply(const Event& event) {
  books_seen_ = false;
  switch (event.kind) {
    case EventKind::intensity:
      stream_->set_intensity(event.intensity);
      // The recovery check needs its calm spell in simulated time, however far slow calls moved
      // the clock.
      if (event.intensity <= 0.0) end_ = std::max(end_, elapsed() + CALM_ENDING_MS);
      break;
    case EventKind::restart:
      ++outcome_.restarts;
      outcome_.story.push_back("redemarrage a " + platform::format_iso_z(clock_->utc_now()));
      world_.crash();
      break;
    case EventKind::foreign_open:
      open_foreign(event);
      break;
    case EventKind::foreign_close:
      close_foreign();
      break;
  }
}

// Prices come straight from the broker and the order goes through the user's own terminal, so
// neither passes through the faulty one. An unreadable market is a violation; a refused order is
// not, and is simply left uncounted.
void Sequence::open_foreign(const Event& event) {
  const auto info = world_.broker().symbol_info(event.symbol);
  const auto tick = world_.broker().tick(event.symbol);
  if (!info || !tick || !tick->bid || !tick->ask)
    return checks_.fail("marche illisible pour " + event.symbol);
  terminal::UserOrder order;
  order.symbol = event.symbol;
  order.type = event.buy ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL;
  order.volume = info->volume_min.value_or(0.0);
  // The stop sits 3% on the losing side: a buy at a bid of 1000 gets 970, a sell at an ask of 1000
  // gets 1030.
  if (event.with_stop) order.sl = event.buy ? *tick->bid * 0.97 : *tick->ask * 1.03;
  const auto result = world_.user_control().open_as_user(order);
  if (result && result->retcode == terminal::TRADE_RETCODE_DONE && result->order) {
    foreign_tickets_.insert(*result->order);
    ++outcome_.foreign_positions;
  }
}

// Closes the lowest ticket still held, which need not be the one opened by the event's own pair.
// The ticket is forgotten before the close is tried, so each is tried once, and an event that
// finds no ticket does nothing.
void Sequence::close_foreign() {
  if (foreign_tickets_.empty()) return;
  const std::uint64_t ticket = *foreign_tickets_.begin();
  foreign_tickets_.erase(foreign_tickets_.begin());
  world_.user_control().close_as_user(ticket, std::nullopt);
}

void Sequence::look_at_books() {
  if (books_seen_) return;
  // A failed read counts as no open position.
  const auto open = world_.broker().positions(world_.account(), terminal::PositionFilter::all());
  see_books(open ? *open : std::vector<terminal::Position>{});
}

// Also fed by `auto_tick` with the positions its check has just read, which spares the loop a
// second read at the next step.
void Sequence::see_books(const std::vector<terminal::Position>& open) {
  positions_open_ = !open.empty();
  spike_positions_open_ = false;
  for (const terminal::Position& position : open)
    if (gateway::MT5Gateway::is_spike_synthetic_symbol(position.symbol)) spike_positions_open_ = true;
  books_seen_ = true;
}

// Runs the protection ticks due up to and including `at`, which must come before the automatic
// tick at `at` to keep simulated time in order. Whether spike positions are open is decided from
// the last read and not looked at again between these ticks.
void Sequence::spike_ticks_until(Milliseconds at) {
  if (!spike_positions_open_ || !world_.running()) {
    // With nothing to protect, the schedule moves to the next multiple of the interval after `at`,
    // so missed ticks are not made up later: at 1,234 with a 100 ms interval gives 1,300.
    next_spike_ = (at / spike_ms_ + 1) * spike_ms_;
    return;
  }
  for (; next_spike_ <= at; next_spike_ += spike_ms_) {
    advance_to(next_spike_);
    checks_.tick_started();
    books_seen_ = false;
    const std::uint64_t sent_before = checks_.requests_sent();
    // An exception leaving the worker is recorded as a violation, and the sequence carries on.
    try {
      world_.api().drive_spike_protection_tick();
    } catch (const std::exception& error) {
      checks_.fail(std::string("le travailleur spike a laisse passer: ") + error.what());
    }
    // A spike tick changes the books only through the requests it sends (each checked as it goes);
    // the books are looked at again after those, and after every automatic tick in any case.
    if (checks_.requests_sent() != sent_before) checks_.check_books();
    // The worker waits its interval after a tick, however long the tick took.
    next_spike_ = std::max(next_spike_, elapsed() / spike_ms_ * spike_ms_);
  }
}

// Drives one automatic tick and then checks the books, even when the tick threw. The next cycle is
// put off only when the tick returns a state, so after an empty result or an exception the cycle
// stays due.
void Sequence::auto_tick(Milliseconds at) {
  advance_to(at);
  checks_.tick_started();
  books_seen_ = false;
  try {
    if (const auto state = world_.api().drive_auto_worker_tick()) {
      cycle_due_ = at + CYCLE_MS;
      if (SWITCHED_OFF_STATES.contains(*state)) {
        ++outcome_.rearmings;
        // Makes `running()` false, so the next step of the loop goes through `resume` before
        // normal ticking starts again.
        world_.switched_off();
      }
    }
  } catch (const std::exception& error) {
    checks_.fail(std::string("le travailleur AUTO a laisse passer: ") + error.what());
  }
  see_books(checks_.check_books());
}

// Each step applies due events, refreshes the books, then either resumes a stopped program or
// ticks a running one, and finally chooses the next time. Any exception that escapes a step ends
// the loop and skips the final checks, but the outcome is still filled in.
SequenceOutcome Sequence::run() {
  // Set before the session opens so that the checks also observe its terminal calls.
  stream_->set_observer(&checks_);
  try {
    world_.open_session();
    // Read after `open_session`, which applies the drawn interval: 0.25 s becomes 250 ms. The
    // floor of 1 matters because `spike_ticks_until` divides by this value.
    spike_ms_ =
        std::max<Milliseconds>(1, std::llround(world_.api().spike_protection_interval_seconds() * 1000.0));
    std::size_t next_event = 0;
    Milliseconds at = 0;
    while (at < end_) {
      // Several events may be due at once when slow calls made the clock jump, so all those up to
      // `at` are applied, in order.
      for (; next_event < plan_.events.size() && plan_.events[next_event].at <= at; ++next_event)
        apply(plan_.events[next_event]);
      look_at_books();
      if (!world_.running()) books_seen_ = false;  // a restart step may act on the books
      // Over the link, the server's outages end on the clock: a restart step waits for them.
      if (link_ && !world_.running()) advance_to(at);
      if (!world_.running() && !world_.resume()) {
        // Over the link, the worker goes on ticking with automatic trading off, as the program's
        // does: its protection pass is what calls the terminal, and so starts reconnections.
        if (link_) {
          auto_tick(at);
        } else {
          checks_.check_books();
        }
      } else {
        spike_ticks_until(at);
        if (positions_open_ || at >= cycle_due_ || (link_ && !link_->link_up())) auto_tick(at);
      }
      // With no position open, the step stretches to the next cycle unless an event comes first:
      // at 10,000 with a cycle due at 12,000, an event at 11,200 makes the next step 11,200, where
      // the event is applied without an automatic tick.
      Milliseconds next = at + AUTO_TICK_MS;
      // While the link is down the worker ticks every half second.
      if (world_.running() && !positions_open_ && (!link_ || link_->link_up()))
        next = std::max(next, cycle_due_);
      if (next_event < plan_.events.size())
        next = std::min(next, std::max(at + 1, plan_.events[next_event].at));
      // Slow calls move the clock on; the plan follows the clock, so its events keep their
      // simulated times.
      at = std::max(next, elapsed());
    }
    checks_.check_end(static_cast<std::int64_t>(platform::to_epoch_seconds(plan_.world.start)));
    if (link_)
      for (const std::string& violation :
           link_->check_end(world_.broker(), world_.account(), plan_.world.start))
        checks_.fail(violation);
  } catch (const std::exception& error) {
    checks_.fail(std::string("le harnais s'est arrete: ") + error.what());
  }
  // Detaches the checks before the results are gathered, as the stream is shared and must not keep
  // a pointer to a member of this object.
  stream_->set_observer(nullptr);
  outcome_.violations = checks_.violations();
  outcome_.faults = stream_->counts();
  outcome_.terminal_calls = stream_->calls();
  outcome_.entries = checks_.figures().entries;
  outcome_.closes = checks_.figures().closes;
  outcome_.stop_requests = checks_.figures().stop_requests;
  // The full fault schedule is copied only for a failing sequence.
  if (!outcome_.violations.empty()) outcome_.schedule = stream_->schedule();
  if (link_) outcome_.link = link_->figures();
  return outcome_;
}

}  // namespace

// The folder's name depends on the seed alone, not on the mode, so two runs of one seed must not
// share a scratch folder at the same time. An exception from building the sequence reaches the
// caller and leaves the folder in place.
SequenceOutcome run_sequence(std::uint64_t seed, const std::filesystem::path& scratch, SoakMode mode) {
  const std::filesystem::path folder = scratch / ("sequence-" + std::to_string(seed));
  // Clears what an interrupted run may have left, so the program starts without an earlier
  // configuration.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // This scope destroys the sequence, and with it the program using the folder, before the folder
  // is removed.
  SequenceOutcome outcome;
  {
    Sequence sequence(seed, folder, mode);
    outcome = sequence.run();
  }
  std::filesystem::remove_all(folder);
  return outcome;
}

}  // namespace kelvoran_trading::soak
