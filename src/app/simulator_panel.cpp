/*
 * Turns the page's action name and JSON arguments into one typed command, and the simulator's
 * answer to it into a French message and a JSON reply. Arguments that cannot be read leave as a
 * ValidationError, so no command exists to run. The caller runs the command, hands the result to
 * the matching reply function, and may then add the simulator's state before the reply is
 * serialised. One constant table links the switch actions to their values and messages, and is
 * searched in both directions.
 */
#include "app/simulator_panel.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/setting_coercion.hpp"
#include "platform/ascii.hpp"
#include "platform/errors.hpp"
#include "platform/format.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::app {

namespace {

using nlohmann::ordered_json;
using platform::ValidationError;
using terminal::SimulatorSwitch;

constexpr double MAXIMUM_VOLUME = 1e6;
constexpr double MAXIMUM_PRICE = 1e12;
// Below the largest 64-bit unsigned value, about 1.8e19, so a ticket within this bound can be cast
// without overflow.
constexpr double MAXIMUM_TICKET = 1e18;

struct SwitchText {
  std::string_view action;
  SimulatorSwitch which;
  std::string_view when_on;
  std::string_view when_off;
};

// The texts describe the state after the change: `tradeapi_disabled` set to true means that the
// API is cut, the opposite sense of the three others.
constexpr std::array<SwitchText, 4> SWITCHES = {{
    {"terminal_trade_allowed", SimulatorSwitch::terminal_trade_allowed,
     "Algo Trading active dans le terminal", "Algo Trading desactive dans le terminal"},
    {"tradeapi_disabled", SimulatorSwitch::tradeapi_disabled, "API de trading du terminal coupee",
     "API de trading du terminal retablie"},
    {"account_trade_allowed", SimulatorSwitch::account_trade_allowed, "Trading autorise sur le compte",
     "Trading interdit sur le compte"},
    {"account_trade_expert", SimulatorSwitch::account_trade_expert,
     "Trading automatique autorise sur le compte", "Trading automatique interdit sur le compte"},
}};

// The argument `key`, null when absent.
const ordered_json& argument(const ordered_json& arguments, const char* key) {
  // Static, because the function returns a reference and the null must outlive the call. A found
  // value is a reference into `arguments`, which the caller has to keep alive.
  static const ordered_json absent;
  const auto found = arguments.find(key);
  return found == arguments.end() ? absent : *found;
}

// Absent for a missing argument, a null or an empty text: no stop, no target, the whole volume.
std::optional<double> optional_number(const ordered_json& arguments, const char* key, double maximum) {
  const ordered_json& raw = argument(arguments, key);
  if (raw.is_null() || (raw.is_string() && platform::trim_ascii(raw.get_ref<const std::string&>()).empty())) {
    return std::nullopt;
  }
  return config::coerce_number(key, raw, 0.0, maximum);
}

OpenCommand open_command(const ordered_json& arguments) {
  const ordered_json& symbol = argument(arguments, "symbol");
  if (!symbol.is_string() || platform::trim_ascii(symbol.get_ref<const std::string&>()).empty()) {
    throw ValidationError("Actif manquant");
  }
  const ordered_json& side = argument(arguments, "side");
  // Case is ignored but spaces are not removed: "buy" is accepted, " buy" is not. A side that is
  // not text becomes an empty word and meets the same refusal.
  const std::string word = side.is_string() ? platform::ascii_upper(side.get<std::string>()) : "";
  if (word != "BUY" && word != "SELL") throw ValidationError("Sens invalide: BUY ou SELL");
  OpenCommand command;
  command.order.symbol = std::string(platform::trim_ascii(symbol.get_ref<const std::string&>()));
  command.order.type = word == "BUY" ? terminal::ORDER_TYPE_BUY : terminal::ORDER_TYPE_SELL;
  // Read without `optional_number`: a missing volume goes to the coercion as a null, where a
  // missing stop or target simply stays absent.
  command.order.volume = config::coerce_number("volume", argument(arguments, "volume"), 0.0, MAXIMUM_VOLUME);
  command.order.sl = optional_number(arguments, "sl", MAXIMUM_PRICE);
  command.order.tp = optional_number(arguments, "tp", MAXIMUM_PRICE);
  return command;
}

CloseCommand close_command(const ordered_json& arguments) {
  CloseCommand command;
  command.ticket = static_cast<std::uint64_t>(
      config::coerce_whole("ticket", argument(arguments, "ticket"), 1.0, MAXIMUM_TICKET));
  command.volume = optional_number(arguments, "volume", MAXIMUM_VOLUME);
  return command;
}

std::string side_of(int type) { return type == terminal::ORDER_TYPE_BUY ? "BUY" : "SELL"; }

// "code {retcode} - {comment}", as the gateway words a terminal's refusal.
std::string refusal_text(const terminal::SendResult& result) {
  return "code " + std::to_string(result.retcode.value_or(-1)) + " - " + result.comment.value_or("");
}

ordered_json state_object(const terminal::SimulatorOverview& overview) {
  const terminal::SimulatorSetup& settings = overview.settings;
  // The top-level seed is always written, while the one in the settings is null when none was set.
  return {{"seed", std::to_string(overview.seed)},
          {"origin", platform::format_iso_z(overview.origin)},
          {"servers", overview.servers},
          {"settings",
           {{"seed", settings.seed ? ordered_json(std::to_string(*settings.seed)) : ordered_json()},
            {"starting_balance", settings.starting_balance},
            {"leverage", settings.leverage},
            {"commission_per_lot", settings.commission_per_lot},
            {"execution_delay_ms", settings.execution_delay_ms},
            {"real_mode_server", settings.real_mode_server}}},
          {"terminal",
           {{"trade_allowed", overview.terminal_trade_allowed},
            {"tradeapi_disabled", overview.tradeapi_disabled}}},
          {"account",
           {{"login", overview.login},
            {"server", overview.server},
            {"trade_allowed", overview.account_trade_allowed},
            {"trade_expert", overview.account_trade_expert}}}};
}

}  // namespace

SimulatorCommand simulator_command(std::string_view action, const ordered_json& arguments) {
  // A null counts as an empty object, so each argument is then simply absent; an array or a plain
  // value is refused below. This copy lives until the return, which keeps the references from
  // `argument` valid.
  const ordered_json object = arguments.is_null() ? ordered_json::object() : arguments;
  if (!object.is_object()) throw ValidationError("Parametres du simulateur invalides");
  for (const auto& item : SWITCHES) {
    if (item.action == action)
      return SwitchCommand{item.which, config::coerce_boolean("value", argument(object, "value"))};
  }
  if (action == "open_position") return open_command(object);
  if (action == "close_position") return close_command(object);
  throw ValidationError("Action du simulateur inconnue: " + std::string(action));
}

SimulatorActionReply switch_reply(const SwitchCommand& command, bool switched) {
  if (!switched) return {false, std::string(SIMULATOR_NOT_CONNECTED), std::nullopt, std::nullopt};
  for (const auto& item : SWITCHES) {
    if (item.which == command.which) {
      return {true, std::string(command.on ? item.when_on : item.when_off), std::nullopt, std::nullopt};
    }
  }
  // Reached only for a switch without a row in the table: the change is still reported as done,
  // with an empty text.
  return {true, "", std::nullopt, std::nullopt};
}

// Three outcomes: no answer, a refusal, or a position opened. The message gives the volume that
// was asked for, where `close_reply` gives the volume found in the answer.
SimulatorActionReply open_reply(const terminal::UserOrder& order,
                                const std::optional<terminal::SendResult>& result) {
  if (!result) return {false, std::string(SIMULATOR_NOT_CONNECTED), std::nullopt, std::nullopt};
  // An empty retcode also differs from DONE, so an answer without a code counts as a refusal and
  // is shown as code -1.
  if (result->retcode != terminal::TRADE_RETCODE_DONE) {
    return {false, "Ordre manuel refuse: " + refusal_text(*result), std::nullopt, std::nullopt};
  }
  const std::uint64_t ticket = result->order.value_or(0);
  return {true,
          "Position manuelle ouverte: " + side_of(order.type) + " " + order.symbol + " " +
              platform::format_general(order.volume) + " lot - ticket " + std::to_string(ticket),
          ticket, std::nullopt};
}

SimulatorActionReply close_reply(const CloseCommand& command,
                                 const std::optional<terminal::SendResult>& result) {
  if (!result) return {false, std::string(SIMULATOR_NOT_CONNECTED), std::nullopt, std::nullopt};
  if (result->retcode != terminal::TRADE_RETCODE_DONE) {
    return {false, "Fermeture manuelle refusee: " + refusal_text(*result), std::nullopt, std::nullopt};
  }
  return {true,
          "Fermeture manuelle #" + std::to_string(command.ticket) +
              " executee: " + platform::format_general(result->volume.value_or(0.0)) + " lot",
          command.ticket, std::nullopt};
}

void to_json(ordered_json& json, const SimulatorStateReply& reply) {
  // Set first because `ordered_json` keeps insertion order, so "ok" leads the reply and the
  // state's keys follow.
  json = {{"ok", true}};
  json.update(state_object(reply.overview));
}

// Unknown fields are left out, not written as null. The reply functions leave `overview` empty;
// `TradingApi::simulator_control` fills it afterwards.
void to_json(ordered_json& json, const SimulatorActionReply& reply) {
  json = {{"ok", reply.ok}, {"message", reply.message}};
  if (reply.ticket) json["ticket"] = *reply.ticket;
  if (reply.overview) json["state"] = state_object(*reply.overview);
}

}  // namespace kelvoran_trading::app
