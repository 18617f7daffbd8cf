/*
 * Turns one request line into one reply line for the serving end of the link. `answer` parses the
 * line, checks its shape, handles `hello` itself and hands other names to `perform`, which finds
 * the handler in a shared table and runs it on the session's terminal. Handlers return a Result or
 * throw: a Refusal carries the terminal's own error, and other exceptions become link error codes
 * in `answer`. The session's changing state is `greeted_`, which an accepted hello sets and which
 * the table operations need.
 */
#include "terminal/remote/link_session.hpp"

#include <functional>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"
#include "terminal/remote/link_table_text.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;

// An operation that ends with an error reply instead of a result.
struct Refusal {
  TerminalError error;
};

std::string dump_line(const Json& value) {
  // A terminal's comment may hold bytes that are not UTF-8: replaced, never a failed reply.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An operation's result: a JSON value, or the JSON text of a table of records, written straight to
// text (a bar history's thousands of numbers were most of a reply's cost as a tree).
struct Result {
  // Not explicit, so that a handler can return a plain Json where a Result is expected. `text`
  // stays empty, which tells `answer` to serialise `json`.
  Result(Json value) : json(std::move(value)) {}  // every other operation answers a value
  Json json;
  // When set, `answer` sends this text as the result and ignores `json`.
  std::optional<std::string> text;
};

// The terminal's answer, or its last error when it has none.
template <typename Answer>
Result answered(Terminal& terminal, const std::optional<Answer>& answer) {
  // The operation ran while the arguments of `answered` were evaluated, so the last error read
  // here still belongs to it. Another terminal call in between could replace it.
  if (!answer) throw Refusal{terminal.last_error()};
  if constexpr (is_record_list<Answer>) {
    Result result(nullptr);
    // `emplace` first puts an empty string in the optional; the table is then appended to it in
    // place, without a second copy.
    append_table_text(result.text.emplace(), *answer);
    return result;
  } else {
    return answer_to_json(*answer);
  }
}

// A false from the terminal becomes an error reply, so a yes/no operation has `true` as its one
// possible result. The client's `accepted` relies on this and treats anything else as malformed.
Json accepted(Terminal& terminal, bool done) {
  if (!done) throw Refusal{terminal.last_error()};
  return true;
}

platform::UtcTime instant(const Json& arguments, const char* key) {
  // Expects seconds since the epoch, as the client's `history_deals_get` sends them.
  return platform::from_epoch_seconds(number_argument(arguments, key));
}

Result deals(Terminal& terminal, const Json& arguments) {
  // A position takes precedence: when it is present, "from" and "to" are not read at all. Without
  // it both are needed.
  if (arguments.contains("position")) {
    const auto position = static_cast<std::uint64_t>(whole_argument(arguments, "position"));
    return answered(terminal, terminal.history_deals_get_for_position(position));
  }
  return answered(terminal, terminal.history_deals_get(instant(arguments, "from"), instant(arguments, "to")));
}

Result calculated_profit(Terminal& terminal, const Json& arguments) {
  // Tested before the arguments are read, so a terminal without the function answers
  // RES_E_UNSUPPORTED even when the arguments are bad too.
  if (!terminal.supports_order_calc_profit()) throw Refusal{{RES_E_UNSUPPORTED, "order_calc_profit absent"}};
  return answered(terminal, terminal.order_calc_profit(static_cast<int>(whole_argument(arguments, "action")),
                                                       text_argument(arguments, "symbol"),
                                                       number_argument(arguments, "volume"),
                                                       number_argument(arguments, "price_open"),
                                                       number_argument(arguments, "price_close")));
}

Result history_orders(Terminal& terminal, const Json& arguments) {
  // As in `calculated_profit`, the missing function is reported before any argument error.
  if (!terminal.supports_history_orders()) throw Refusal{{RES_E_UNSUPPORTED, "history_orders_get absent"}};
  const auto position = static_cast<std::uint64_t>(whole_argument(arguments, "position"));
  return answered(terminal, terminal.history_orders_get(position));
}

using Operation = std::function<Result(Terminal&, const Json&)>;

// Built once, at the first call, then shared by all sessions and not modified. That works because
// the handlers capture nothing: the terminal and the arguments come in as parameters. The keys are
// the "op" values of the protocol, so renaming one breaks the clients that send it.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      {"initialize",
       [](Terminal& t, const Json& a) {
         // The server's own terminal is the one this program serves: the client's path chose the link.
         return accepted(t, t.initialize(a.get<InitializeRequest>()));
       }},
      {"shutdown",
       [](Terminal& t, const Json&) {
         // The session itself stays open and greeted: the reply does not ask for the connection to
         // be closed, so the same client may send `initialize` again.
         t.shutdown();
         return Json(nullptr);
       }},
      {"last_error", [](Terminal& t, const Json&) { return Json(t.last_error()); }},
      {"account_info", [](Terminal& t, const Json&) { return answered(t, t.account_info()); }},
      {"terminal_info", [](Terminal& t, const Json&) { return answered(t, t.terminal_info()); }},
      {"symbols_get", [](Terminal& t, const Json&) { return answered(t, t.symbols_get()); }},
      {"symbol_select",
       [](Terminal& t, const Json& a) {
         // "enable" is optional and its absence means shown: {"symbol": "X"} and {"symbol": "X",
         // "enable": true} do the same, while false hides the symbol.
         const bool shown = !a.contains("enable") || boolean_argument(a, "enable");
         return accepted(t, t.symbol_select(text_argument(a, "symbol"),
                                            shown ? SymbolVisibility::shown : SymbolVisibility::hidden));
       }},
      {"symbol_info",
       [](Terminal& t, const Json& a) { return answered(t, t.symbol_info(text_argument(a, "symbol"))); }},
      {"symbol_info_tick",
       [](Terminal& t, const Json& a) {
         return answered(t, t.symbol_info_tick(text_argument(a, "symbol")));
       }},
      {"copy_rates_from_pos",
       [](Terminal& t, const Json& a) {
         return answered(t, t.copy_rates_from_pos(text_argument(a, "symbol"),
                                                  static_cast<int>(whole_argument(a, "timeframe")),
                                                  static_cast<int>(whole_argument(a, "start")),
                                                  static_cast<int>(whole_argument(a, "count"))));
       }},
      {"positions_get",
       [](Terminal& t, const Json& a) { return answered(t, t.positions_get(a.get<PositionFilter>())); }},
      {"history_deals_get", deals},
      {"history_orders_get", history_orders},
      {"order_calc_profit", calculated_profit},
      {"order_check",
       [](Terminal& t, const Json& a) {
         // The trade request is nested under "request", whereas `initialize` and `positions_get`
         // read the whole arguments object as their record. `at` throws a Json exception when the
         // key is missing, which `answer` reports as LINK_BAD_ARGUMENTS.
         return answered(t, t.order_check(a.at("request").get<TradeRequest>()));
       }},
      {"order_send",
       [](Terminal& t, const Json& a) {
         return answered(t, t.order_send(a.at("request").get<TradeRequest>()));
       }},
  };
  return table;
}

Result perform(Terminal& terminal, const std::string& name, const Json& arguments) {
  const auto& table = operations();
  const auto found = table.find(name);
  if (found == table.end()) {
    // The name is shown only while it is short: a request may be any size.
    const std::string shown = name.size() <= 64 ? ": " + name : "";
    // A name of 64 bytes is still quoted in the message; with 65 the message is just "operation
    // inconnue".
    throw Refusal{{LINK_UNKNOWN_OPERATION, "operation inconnue" + shown}};
  }
  // Exceptions of the handler are not caught here; `answer` sorts them into error codes.
  return found->second(terminal, arguments);
}

}  // namespace

// Takes the result by value so that callers can move a large one in; passing an lvalue copies it.
std::string result_line(const Json& id, Json result) {
  // Built by moves: an initializer list would copy the whole result (thousands of bars).
  Json reply = Json::object();
  reply["id"] = id;
  reply["result"] = std::move(result);
  return dump_line(reply);
}

// `result_text` is inserted as it stands, so it must already be one complete JSON value without a
// line break. The id still goes through the JSON writer because it may be a string that needs
// escaping.
std::string result_text_line(const Json& id, std::string_view result_text) {
  // The keys in nlohmann's order, as `result_line` writes them.
  const std::string id_text = dump_line(id);
  std::string line;
  line.reserve(id_text.size() + result_text.size() + 16);
  line.append("{\"id\":").append(id_text).append(",\"result\":").append(result_text).append("}");
  return line;
}

std::string error_line(const Json& id, const TerminalError& error) {
  // A braced list of pairs that start with a string becomes a JSON object, here with the keys "id"
  // and "error".
  return dump_line(Json{{"id", id}, {"error", error}});
}

LinkSession::LinkSession(std::shared_ptr<Terminal> terminal, std::string token, std::string name)
    : terminal_(std::move(terminal)), token_(std::move(token)), name_(std::move(name)) {}

// The id is null because the request was not read. The client accepts a null id as the answer to
// the request it is waiting for.
std::string LinkSession::too_long_reply() {
  return error_line(nullptr, {LINK_TOO_LONG, "requete trop longue (plus de " +
                                                 std::to_string(MAX_REQUEST_BYTES) + " octets)"});
}

LinkSession::Reply LinkSession::answer(std::string_view request_line) {
  // With `false` as third argument a syntax error gives a discarded value instead of an exception,
  // which matters because this line is outside the `try`.
  const Json request = Json::parse(request_line, nullptr, false);
  if (request.is_discarded()) return {error_line(nullptr, {LINK_BAD_JSON, "JSON invalide"})};
  // Read before the shape is checked, so that the refusal of a malformed request can still carry
  // its id.
  const Json id = request.is_object() && request.contains("id") ? request["id"] : Json(nullptr);
  // The order of the tests matters: `request` is const, and `[]` on a const object requires the
  // key to exist, so `contains` has to come first. Missing or null "args" are accepted, while 5 or
  // [] are refused. The id may be any scalar, but not an object or an array.
  if (!request.is_object() || !request.contains("op") || !request["op"].is_string() ||
      (request.contains("args") && !request["args"].is_object() && !request["args"].is_null()) ||
      id.is_structured()) {
    return {error_line(id, {LINK_BAD_REQUEST, "requete invalide: objet {\"id\", \"op\", \"args\"} attendu"})};
  }
  const std::string name = request["op"].get<std::string>();
  // Missing and null arguments both become an empty object, so handlers can use `contains`, `find`
  // and `at` without testing the type.
  const Json arguments =
      request.contains("args") && request["args"].is_object() ? request["args"] : Json::object();
  try {
    if (name == "hello") {
      bool refused = false;
      Json result = hello(arguments, refused);
      // The one reply that asks for the connection to be closed; after the other errors the client
      // may go on.
      if (refused) return {error_line(id, {LINK_TOKEN_REFUSED, "jeton refuse"}), true};
      return {result_line(id, std::move(result))};
    }
    // Comes before the table lookup, so before the hello even an unknown operation gets
    // LINK_HELLO_REQUIRED rather than LINK_UNKNOWN_OPERATION.
    if (!greeted_) {
      return {error_line(id, {LINK_HELLO_REQUIRED, "authentification requise: hello avec le jeton d'abord"})};
    }
    Result result = perform(*terminal_, name, arguments);
    return {result.text ? result_text_line(id, *result.text) : result_line(id, std::move(result.json))};
  } catch (const Refusal& refusal) {
    return {error_line(id, refusal.error)};
  } catch (const LinkFormatError& error) {
    return {error_line(id, {LINK_BAD_ARGUMENTS, std::string("arguments invalides: ") + error.what()})};
  } catch (const Json::exception&) {
    // Must stay ahead of the std::exception handler: Json::exception derives from it, and a
    // missing argument would otherwise be reported as a terminal failure.
    return {error_line(id, {LINK_BAD_ARGUMENTS, "arguments invalides pour " + name})};
  } catch (const std::exception& error) {
    return {error_line(id, {LINK_TERMINAL_FAILURE, std::string("erreur du terminal: ") + error.what()})};
  }
}

// Sets `refused` in every case; the returned value means something only when it is false.
Json LinkSession::hello(const Json& arguments, bool& refused) {
  const auto token = arguments.find("token");
  // A missing or non-string token counts as a wrong one. Without the type test, `get` would throw
  // on {"token": 5}, and the reply would be LINK_BAD_ARGUMENTS with the connection left open.
  refused =
      token == arguments.end() || !token->is_string() || !tokens_equal(token->get<std::string>(), token_);
  if (refused) return nullptr;
  greeted_ = true;
  Json constants = Json::object();
  for (const auto& [constant, value] : link_constants()) constants[constant] = value;
  // The client compares "protocol" and "constants" with its own values and keeps the "supports"
  // flags, so these keys must match the ones `check_hello_locked` reads.
  return {{"protocol", PROTOCOL_VERSION},
          {"link", name_},
          {"constants", std::move(constants)},
          {"supports",
           {{"history_orders", terminal_->supports_history_orders()},
            {"order_calc_profit", terminal_->supports_order_calc_profit()}}}};
}

}  // namespace kelvoran_trading::terminal::remote
