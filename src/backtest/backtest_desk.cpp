/*
 * Runs backtests for the page on a worker thread and answers with JSON replies. A start request
 * becomes the command line's arguments, is resolved and validated, then goes to the thread, which
 * runs the backtest and publishes a record for the reading methods. The mutex guards the state,
 * message, progress, thread handle and record pointer, while cancellation passes through an atomic
 * flag the run holds a pointer to. The "running" state blocks a second start, and the worker
 * replaces it in its last step.
 */
#include "backtest/backtest_desk.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <utility>

#include "backtest/backtest_command.hpp"
#include "app/trade_story_reply.hpp"
#include "backtest/backtest_report.hpp"
#include "platform/clock.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::backtest {

namespace {

// The page offers shorter runs than the command line: a backtest of the page must not keep the
// desktop's two cores busy for long beside the live session.
constexpr int MAX_PAGE_DAYS = 30;

nlohmann::ordered_json reply(bool ok, const std::string& message) {
  return {{"ok", ok}, {"message", message}};
}

// A seed as a whole number, or as its decimal text: a simulator's seed takes all 64 bits, more
// than a number of the page keeps exactly.
std::uint64_t page_seed(const nlohmann::ordered_json& seed) {
  if (seed.is_number_unsigned()) return seed.get<std::uint64_t>();
  if (seed.is_number_integer() && seed.get<std::int64_t>() >= 0) return seed.get<std::uint64_t>();
  // For an unsigned value from_chars takes no sign or leading space, so "-5" fails; "12a" stops
  // short of the text's end, and a number beyond 64 bits sets the error. Each falls through to the
  // throw.
  if (seed.is_string()) {
    const std::string& text = seed.get_ref<const std::string&>();
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return value;
  }
  throw std::invalid_argument("Graine invalide");
}

// The page's form as the command line's arguments, checked the same way.
BacktestArguments page_arguments(const nlohmann::ordered_json& request) {
  if (!request.is_object()) throw std::invalid_argument("Demande de backtest invalide");
  BacktestArguments arguments;
  const auto symbols = request.find("symbols");
  if (symbols != request.end() && !symbols->is_null()) {
    if (!symbols->is_string()) throw std::invalid_argument("Liste de symboles invalide");
    arguments.symbols = symbols->get<std::string>();
  }
  const auto days = request.find("days");
  // Absent or null means one day. A value that is not an integer, such as 2.5 or "3", becomes 0 so
  // that the range check refuses it.
  const int day_count = days == request.end() || days->is_null() ? 1
                        : days->is_number_integer()              ? days->get<int>()
                                                                 : 0;
  if (day_count < 1 || day_count > MAX_PAGE_DAYS)
    throw std::invalid_argument("Nombre de jours invalide (1 a " + std::to_string(MAX_PAGE_DAYS) + ")");
  arguments.days = day_count;
  const auto seed = request.find("seed");
  if (seed != request.end() && !seed->is_null()) arguments.seed = page_seed(*seed);
  const auto origin = request.find("origin");
  if (origin != request.end() && !origin->is_null()) {
    if (!origin->is_string()) throw std::invalid_argument("Origine du marche invalide");
    arguments.origin = origin->get<std::string>();
  }
  return arguments;
}

}  // namespace

BacktestDesk::BacktestDesk(std::filesystem::path data_folder) : data_folder_(std::move(data_folder)) {}

BacktestDesk::~BacktestDesk() {
  cancel_ = true;
  wait();
}

// The handle is moved out under the mutex but joined without it: the worker needs the same mutex
// to report progress and store its outcome, so joining while holding it would deadlock.
void BacktestDesk::wait() {
  std::thread finished;
  {
    std::lock_guard guard(mutex_);
    finished = std::move(thread_);
  }
  if (finished.joinable()) finished.join();
}

// The caller holds the mutex. A joinable thread in any state but "running" has finished its last
// locked step, so this join is short and cannot wait on the mutex.
void BacktestDesk::join_finished() {
  if (thread_.joinable() && state_ != "running") thread_.join();
}

nlohmann::ordered_json BacktestDesk::start(const nlohmann::ordered_json& request,
                                           const nlohmann::ordered_json& settings) {
  BacktestRequest resolved;
  // Done before taking the mutex, so a bad request gets its own message even while another
  // backtest runs.
  try {
    BacktestArguments arguments = page_arguments(request);
    resolved = resolve_backtest_request(arguments, platform::system_clock()->utc_now());
    // The risk panel's view: its read-only keys are ignored by the settings' rules.
    resolved.settings = settings.is_object() ? settings : nlohmann::ordered_json::object();
    validate_backtest_settings(resolved.settings);
  } catch (const std::exception& error) {
    return reply(false, error.what());
  }
  std::lock_guard guard(mutex_);
  if (state_ == "running") return reply(false, "Un backtest est deja en cours");
  // A finished std::thread stays joinable until joined, and assigning over a joinable one calls
  // std::terminate.
  join_finished();
  // A cancel left from the previous run would otherwise reach the new one.
  cancel_ = false;
  state_ = "running";
  message_ = "Backtest en cours";
  progress_ = 0.0;
  simulated_ = resolved.from;
  thread_ = std::thread([this, resolved = std::move(resolved)]() mutable { run(std::move(resolved)); });
  return reply(true, "Backtest lance");
}

void BacktestDesk::run(BacktestRequest request) {
  RunControl control;
  control.cancel = &cancel_;
  control.candles = ChartCandles::keep;
  control.progress_minutes = 1;
  control.progress = [this](const BacktestProgress& progress) {
    std::lock_guard guard(mutex_);
    progress_ = progress.fraction;
    simulated_ = progress.simulated;
  };
  std::shared_ptr<const BacktestRecord> record;
  std::string failure;
  // An exception leaving the thread's function would end the process, so a std::exception from
  // emptying the folder or from the run becomes the failure message.
  try {
    prepare_data_folder(data_folder_);
    record = std::make_shared<const BacktestRecord>(run_backtest(request, data_folder_, control));
  } catch (const std::exception& error) {
    failure = error.what();
  }
  std::lock_guard guard(mutex_);
  // A run that did not end leaves the last finished one in place: its result, stories and files.
  if (!record) {
    state_ = "failed";
    message_ = "Backtest en echec: " + failure;
  } else if (record->cancelled) {
    state_ = "cancelled";
    message_ = "Backtest annule";
  } else {
    // Readers still using the former record keep it alive through their own shared_ptr.
    record_ = std::move(record);
    state_ = "done";
    message_ = "Backtest termine";
    progress_ = 1.0;
  }
}

// "has_result" tells of the kept record, so it can be true beside "failed" or "cancelled". The
// simulated time is empty until a first start sets it to the period's beginning.
nlohmann::ordered_json BacktestDesk::status() const {
  std::lock_guard guard(mutex_);
  return {{"state", state_},
          {"progress", progress_},
          {"simulated_time", simulated_ ? platform::format_iso_z(*simulated_) : std::string()},
          {"message", message_},
          {"has_result", record_ != nullptr}};
}

nlohmann::ordered_json BacktestDesk::cancel() {
  std::lock_guard guard(mutex_);
  if (state_ != "running") return reply(false, "Aucun backtest en cours");
  // The state stays "running" until the worker stores its outcome, so a new start is still refused
  // meanwhile.
  cancel_ = true;
  return reply(true, "Annulation demandee");
}

nlohmann::ordered_json BacktestDesk::story(std::int64_t position_id) const {
  const std::shared_ptr<const BacktestRecord> record = last_record();
  if (!record) return reply(false, "Aucun backtest termine");
  for (const management::TradeStory& story : record->stories)
    if (story.position_id == position_id) return {{"ok", true}, {"story", app::trade_story_json(story)}};
  return reply(false, "Aucune histoire pour la position " + std::to_string(position_id));
}

// Callers read the const record without the mutex, since it is replaced as a whole and never
// changed; building a long reply does not hold up the worker's progress.
std::shared_ptr<const BacktestRecord> BacktestDesk::last_record() const {
  std::lock_guard guard(mutex_);
  return record_;
}

nlohmann::ordered_json BacktestDesk::result() const {
  const std::shared_ptr<const BacktestRecord> record = last_record();
  if (!record) return reply(false, "Aucun resultat de backtest");
  return backtest_page_result(*record);
}

nlohmann::ordered_json BacktestDesk::file(const std::string& name) const {
  // Only the fixed names, built from the record in memory: nothing of the request reaches a path.
  if (std::find(DOWNLOADABLE_FILES.begin(), DOWNLOADABLE_FILES.end(), name) == DOWNLOADABLE_FILES.end())
    return reply(false, "Fichier de backtest inconnu: " + name);
  const std::shared_ptr<const BacktestRecord> record = last_record();
  if (!record) return reply(false, "Aucun backtest termine");
  // The optional holds a value here because backtest_file has a branch for each name in
  // DOWNLOADABLE_FILES.
  return {{"ok", true}, {"name", name}, {"content", *backtest_file(*record, name)}};
}

}  // namespace kelvoran_trading::backtest
