// `trade_story`: the page's story of one position, and the converter of its record.
#include "app/trade_story_reply.hpp"

#include <exception>
#include <mutex>
#include <string>

#include "app/optional_json.hpp"
#include "app/terminal_gateway.hpp"
#include "app/trading_api.hpp"
#include "gateway/mt5_gateway/exit_reason.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::app {
namespace {

using Json = nlohmann::ordered_json;

std::string story_time_text(platform::UtcTime time) { return platform::format_iso_z(time); }

Json entry_json(const management::StoryEntry& entry) {
  Json rotation = nullptr;
  // Both halves are needed for a place such as 2 of 5; if either is absent the whole rotation
  // value is null, though its key is still written.
  if (entry.rotation_index && entry.rotation_count)
    rotation = Json{{"index", *entry.rotation_index}, {"of", *entry.rotation_count}};
  // ordered_json keeps insertion order, so the order of these lines is the key order readers
  // receive. Moving a line changes the output.
  return Json{{"time", story_time_text(entry.time)},
              {"price", entry.price},
              {"volume", entry.volume},
              {"stop_loss", optional_json(entry.stop_loss)},
              {"take_profits", entry.take_profits},
              {"order_ticket", optional_json(entry.order_ticket)},
              {"rotation", rotation},
              {"confidence", optional_json(entry.confidence)},
              {"reasons", entry.reasons},
              {"analysis_report", optional_json(entry.analysis_report)},
              {"signal_token", optional_json(entry.signal_token)}};
}

Json event_json(const management::StoryEvent& event) {
  // Events of every kind carry the same keys, and details that an event does not have come out as
  // null. A reader can therefore look up any key without first checking the kind.
  return Json{{"time", story_time_text(event.time)},
              {"kind", management::kind_text(event.kind)},
              {"author", management::author_text(event.author)},
              {"label", event.label},
              {"from", optional_json(event.from)},
              {"to", optional_json(event.to)},
              {"action", optional_json(event.action)},
              {"severity", optional_json(event.severity)},
              {"r", optional_json(event.r)},
              {"price", optional_json(event.price)},
              {"volume", optional_json(event.volume)},
              {"reason", optional_json(event.reason)},
              {"text", event.text}};
}

Json exit_json(const std::optional<management::StoryExit>& exit) {
  // Without an exit record the value is null, not an empty object. The story's status is taken
  // from its open flag and not from this value.
  if (!exit) return nullptr;
  // Stays null unless an early exit was recorded. Its simulated profit and difference are copied
  // as stored, not recomputed from the real profit below.
  Json early = nullptr;
  if (exit->early_exit)
    early = Json{{"time", story_time_text(exit->early_exit->time)},
                 {"action", exit->early_exit->action},
                 {"reason", exit->early_exit->reason},
                 {"simulated_profit", exit->early_exit->simulated_profit},
                 {"difference", exit->early_exit->difference}};
  return Json{{"time", story_time_text(exit->time)},
              {"price", exit->price},
              {"reason", exit->reason},
              {"reason_text", gateway::exit_reason_text(exit->reason)},
              {"profit", exit->profit},
              {"r", optional_json(exit->r)},
              {"mfe_r", optional_json(exit->mfe_r)},
              {"mae_r", optional_json(exit->mae_r)},
              {"duration_seconds", exit->duration_seconds},
              {"early_exit", early}};
}

Json story_refusal(std::string message) { return Json{{"ok", false}, {"message", std::move(message)}}; }

}  // namespace

Json trade_story_json(const management::TradeStory& story) {
  // Starting from an explicit array makes an empty list come out as []; a default-constructed
  // value would be null.
  Json events = Json::array();
  for (const auto& event : story.events) events.push_back(event_json(event));
  Json steps = Json::array();
  for (const auto& step : story.stop_steps)
    steps.push_back(Json{{"time", story_time_text(step.time)}, {"stop", step.stop}});
  // The two arrays are local and no longer needed, so they are moved in rather than copied.
  return Json{{"position_id", story.position_id},
              {"symbol", story.symbol},
              {"side", story.side},
              {"status", story.open ? "OPEN" : "CLOSED"},
              {"origin", management::origin_text(story.origin)},
              {"entry", entry_json(story.entry)},
              {"events", std::move(events)},
              {"stop_steps", std::move(steps)},
              {"exit", exit_json(story.exit)}};
}

// Gives the bare record and has no refusal text: a missing MT5 gateway and an unknown ticket both
// come back as nullopt. Unlike trade_story, it lets the gateway's exceptions reach the caller.
std::optional<management::TradeStory> TradingApi::trade_story_record(std::uint64_t ticket) {
  std::lock_guard guard(lock_);
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return std::nullopt;
  return mt5->trade_story(ticket);
}

Json TradingApi::trade_story(std::int64_t ticket) {
  std::lock_guard guard(lock_);
  // Tested apart from the MT5 check because terminal_gateway returns null in both cases, and the
  // two refusals need different messages.
  if (!session_.gateway) return story_refusal("Compte deconnecte");
  gateway::MT5Gateway* mt5 = terminal_gateway(session_.gateway.get());
  if (!mt5) return story_refusal("Historique disponible sur MT5 uniquement");
  std::optional<management::TradeStory> story;
  try {
    // A negative ticket must not reach the cast, where -1 would become 18446744073709551615. Zero
    // and negative values leave the story empty and end in the not-found refusal below, which
    // shows the number as given.
    if (ticket > 0) story = mt5->trade_story(static_cast<std::uint64_t>(ticket));
  } catch (const std::exception& failure) {
    // The gateway's failure becomes an ordinary refusal carrying its own text, so the caller gets
    // the same reply shape as for the other refusals.
    return story_refusal(failure.what());
  }
  if (!story) return story_refusal("Aucune histoire pour la position " + std::to_string(ticket));
  return Json{{"ok", true}, {"story", trade_story_json(*story)}};
}

}  // namespace kelvoran_trading::app
