/*
 * Turns each request line into one reply line. `answer` parses the text, checks its shape and
 * passes it to `hello` or, once a hello has set `greeted_`, to `perform`, which finds the
 * operation in a fixed table and runs its handler on the session's terminal. Handlers fail by
 * throwing, and `answer` turns the exceptions into error lines. A result travels as a JSON value
 * or, for a list of records, as finished text, and the two line builders must keep the same
 * layout.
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

// Indent -1 prints the value on a single line, and a line break inside a text comes out escaped,
// so a reply never spreads over two lines.
std::string dump_line(const Json& value) {
  // A terminal's comment may hold bytes that are not UTF-8: replaced, never a failed reply.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// An operation's result: a JSON value, or the JSON text of a table of records, written straight to
// text (a bar history's thousands of numbers were most of a reply's cost as a tree).
struct Result {
  // Left implicit so that a handler may return a plain `Json`, as `accepted` does, and still fit
  // the `Operation` signature.
  Result(Json value) : json(std::move(value)) {}  // every other operation answers a value
  Json json;
  // When set, this is the result and `json` stays null; `answer` tests it first.
  std::optional<std::string> text;
};

// The terminal's answer, or its last error when it has none.
template <typename Answer>
Result answered(Terminal& terminal, const std::optional<Answer>& answer) {
  // Read straight after the failed call, before another operation on the same terminal can replace
  // the error.
  if (!answer) throw Refusal{terminal.last_error()};
  if constexpr (is_record_list<Answer>) {
    Result result(nullptr);
    // `emplace` creates the string inside the result and the table is appended there, without a
    // copy. An empty list still sets `text`, so it is answered as a table and not as null.
    append_table_text(result.text.emplace(), *answer);
    return result;
  } else {
    return answer_to_json(*answer);
  }
}

// For operations that only succeed or fail. Success is the JSON value `true`, and the client's own
// `accepted` takes nothing else for a yes; a failure leaves as a `Refusal`, never as `false`.
Json accepted(Terminal& terminal, bool done) {
  if (!done) throw Refusal{terminal.last_error()};
  return true;
}

// A missing or null bound throws LinkFormatError here, so it is not read as the epoch.
platform::UtcTime instant(const Json& arguments, const char* key) {
  return platform::from_epoch_seconds(number_argument(arguments, key));
}

// The presence of "position" chooses the search, not its value: {"position": 5, "from": 0} looks
// up position 5 and leaves "from" unread, while {"position": null} is refused by `whole_argument`.
// Without that key both "from" and "to" are required.
Result deals(Terminal& terminal, const Json& arguments) {
  if (arguments.contains("position")) {
    const auto position = static_cast<std::uint64_t>(whole_argument(arguments, "position"));
    return answered(terminal, terminal.history_deals_get_for_position(position));
  }
  return answered(terminal, terminal.history_deals_get(instant(arguments, "from"), instant(arguments, "to")));
}

Result calculated_profit(Terminal& terminal, const Json& arguments) {
  // Tested before any argument is read, so a terminal without this operation answers
  // RES_E_UNSUPPORTED even when a price is missing.
  if (!terminal.supports_order_calc_profit()) throw Refusal{{RES_E_UNSUPPORTED, "order_calc_profit absent"}};
  return answered(terminal, terminal.order_calc_profit(static_cast<int>(whole_argument(arguments, "action")),
                                                       text_argument(arguments, "symbol"),
                                                       number_argument(arguments, "volume"),
                                                       number_argument(arguments, "price_open"),
                                                       number_argument(arguments, "price_close")));
}

Result history_orders(Terminal& terminal, const Json& arguments) {
  if (!terminal.supports_history_orders()) throw Refusal{{RES_E_UNSUPPORTED, "history_orders_get absent"}};
  const auto position = static_cast<std::uint64_t>(whole_argument(arguments, "position"));
  return answered(terminal, terminal.history_orders_get(position));
}

using Operation = std::function<Result(Terminal&, const Json&)>;
using Keys = std::vector<std::string_view>;

// An operation and the argument keys it reads: any other key is refused, never ignored.
struct OperationEntry {
  Keys keys;
  Operation run;
};

// The table is built once, on the first call, and then shared read-only by the sessions. Its
// handlers capture nothing: what they work on comes in through the terminal and the arguments.
const std::map<std::string, OperationEntry, std::less<>>& operations() {
  using link_fields::field_names;
  static const std::map<std::string, OperationEntry, std::less<>> table = {
      {"initialize",
       {field_names<InitializeRequest>(),
        [](Terminal& t, const Json& a) {
          // The server's own terminal is the one this program serves: the client's path chose the link.
          return accepted(t, t.initialize(a.get<InitializeRequest>()));
        }}},
      {"shutdown",
       {{},
        [](Terminal& t, const Json&) {
          // Only the terminal is shut down: `greeted_` stays set and the reply does not ask for
          // the connection to be closed.
          t.shutdown();
          return Json(nullptr);
        }}},
      {"last_error", {{}, [](Terminal& t, const Json&) { return Result(Json(t.last_error())); }}},
      {"account_info", {{}, [](Terminal& t, const Json&) { return answered(t, t.account_info()); }}},
      {"terminal_info", {{}, [](Terminal& t, const Json&) { return answered(t, t.terminal_info()); }}},
      {"symbols_get", {{}, [](Terminal& t, const Json&) { return answered(t, t.symbols_get()); }}},
      {"symbol_select",
       {{"symbol", "enable"},
        [](Terminal& t, const Json& a) {
          // A missing "enable" means show the symbol; a null one is present, so `boolean_argument`
          // refuses it.
          const bool shown = !a.contains("enable") || boolean_argument(a, "enable");
          return accepted(t, t.symbol_select(text_argument(a, "symbol"),
                                             shown ? SymbolVisibility::shown : SymbolVisibility::hidden));
        }}},
      {"symbol_info",
       {{"symbol"},
        [](Terminal& t, const Json& a) { return answered(t, t.symbol_info(text_argument(a, "symbol"))); }}},
      {"symbol_info_tick",
       {{"symbol"},
        [](Terminal& t, const Json& a) {
          return answered(t, t.symbol_info_tick(text_argument(a, "symbol")));
        }}},
      {"copy_rates_from_pos",
       {{"symbol", "timeframe", "start", "count"},
        [](Terminal& t, const Json& a) {
          return answered(t, t.copy_rates_from_pos(text_argument(a, "symbol"),
                                                   static_cast<int>(whole_argument(a, "timeframe")),
                                                   static_cast<int>(whole_argument(a, "start")),
                                                   static_cast<int>(whole_argument(a, "count"))));
        }}},
      {"positions_get",
       {field_names<PositionFilter>(),
        [](Terminal& t, const Json& a) { return answered(t, t.positions_get(a.get<PositionFilter>())); }}},
      {"history_deals_get", {{"from", "to", "position"}, deals}},
      {"history_orders_get", {{"position"}, history_orders}},
      {"order_calc_profit", {{"action", "symbol", "volume", "price_open", "price_close"}, calculated_profit}},
      {"order_check",
       {{"request"},
        [](Terminal& t, const Json& a) {
          // `at` throws nlohmann's exception when "request" is missing, and `answer` reports that
          // as LINK_BAD_ARGUMENTS.
          return answered(t, t.order_check(a.at("request").get<TradeRequest>()));
        }}},
      {"order_send",
       {{"request"},
        [](Terminal& t, const Json& a) {
          // The request is converted in full before the terminal is called, so an order with an
          // unknown or malformed field is refused with nothing sent.
          return answered(t, t.order_send(a.at("request").get<TradeRequest>()));
        }}},
  };
  return table;
}

// `hello` changes the session itself, so it has no entry in the operations table and needs its own
// key list.
const Keys HELLO_KEYS = {"token", "protocol"};

Result perform(Terminal& terminal, const std::string& name, const Json& arguments) {
  const auto& table = operations();
  const auto found = table.find(name);
  if (found == table.end()) {
    // The name is shown only while it is short: a request may be any size.
    const std::string shown = name.size() <= 64 ? ": " + name : "";
    throw Refusal{{LINK_UNKNOWN_OPERATION, "operation inconnue" + shown}};
  }
  // Runs before the handler, so a misspelt key stops the operation before the terminal is touched.
  refuse_unknown_keys(arguments, found->second.keys);
  return found->second.run(terminal, arguments);
}

// An id the reply can carry back as it came and the client can match: a whole number or a short
// text. A fraction, a boolean, a long text or a structure is refused.
bool readable_id(const Json& id) {
  // Negative whole numbers pass too. The limit on a text counts bytes, so accented letters use it
  // up faster.
  return id.is_number_integer() ||
         (id.is_string() && id.get_ref<const std::string&>().size() <= MAX_ID_BYTES);
}

// `answer` recognises this object by its address, not by its value; the null is what an error
// reply then carries as its id.
const Json NO_ID = nullptr;
// Stands in for missing or null "args", so that handlers are given an object in either case.
const Json NO_ARGUMENTS = Json::object();

const std::string BAD_REQUEST_TEXT =
    "requete invalide: objet {\"id\", \"op\", \"args\"} attendu, id entier ou texte court";

// The refusal of a line that did not become a request tree (its id is unknown: null).
std::string unread_line_reply(const LinkJson& read) {
  switch (read.fault) {
    case LineFault::too_deep:
      return error_line(nullptr,
                        {LINK_BAD_JSON, "JSON invalide: plus de " + std::to_string(MAX_NESTING_DEPTH) +
                                            " niveaux d'imbrication"});
    // The place of the number decides the code: 1e400 with "args" as the member is a fault of the
    // arguments, elsewhere it is a fault of the request itself.
    case LineFault::not_finite:
      if (read.member == "args")
        return error_line(nullptr, {LINK_BAD_ARGUMENTS, "arguments invalides: nombre non fini"});
      return error_line(nullptr, {LINK_BAD_REQUEST, BAD_REQUEST_TEXT});
    // `none` does not reach this function, since `answer` calls it only for a fault; it shares the
    // general reply so that each path returns a line.
    case LineFault::not_json:
    case LineFault::none:
      break;
  }
  return error_line(nullptr, {LINK_BAD_JSON, "JSON invalide"});
}

}  // namespace

std::string result_line(const Json& id, Json result) {
  // Built by moves: an initializer list would copy the whole result (thousands of bars).
  Json reply = Json::object();
  reply["id"] = id;
  reply["result"] = std::move(result);
  return dump_line(reply);
}

// `result_text` is inserted unchecked, so it must already be valid JSON on one line. With id 7 and
// text [1] the line is {"id":7,"result":[1]}.
std::string result_text_line(const Json& id, std::string_view result_text) {
  // The keys in nlohmann's order, as `result_line` writes them.
  const std::string id_text = dump_line(id);
  std::string line;
  line.reserve(id_text.size() + result_text.size() + 16);
  line.append("{\"id\":").append(id_text).append(",\"result\":").append(result_text).append("}");
  return line;
}

// Both inner pairs start with a text, which makes nlohmann build an object and not an array. The
// error itself becomes the pair [code, description] through its converter.
std::string error_line(const Json& id, const TerminalError& error) {
  return dump_line(Json{{"id", id}, {"error", error}});
}

// `terminal` must not be null: it is used later without a check.
LinkSession::LinkSession(std::shared_ptr<Terminal> terminal, std::string token, std::string name)
    : terminal_(std::move(terminal)), token_(std::move(token)), name_(std::move(name)) {}

// The id is null because the line that held it was not read. Static, so it can be sent without
// using a session.
std::string LinkSession::too_long_reply() {
  return error_line(nullptr, {LINK_TOO_LONG, "requete trop longue (plus de " +
                                                 std::to_string(MAX_REQUEST_BYTES) + " octets)"});
}

// Only a refused hello sets `close_connection`; after the other errors the same session can take
// the next line.
LinkSession::Reply LinkSession::answer(std::string_view request_line) {
  // The pointers set below lead into this value, so it has to live, unchanged, until the reply is
  // built.
  const LinkJson read = read_link_json(request_line);
  if (read.fault != LineFault::none) return {unread_line_reply(read)};
  const Json& request = read.value;
  // The request's parts are read where they lie: never copied.
  const Json* id = &NO_ID;
  const Json* operation = nullptr;
  const Json* arguments = &NO_ARGUMENTS;
  bool well_formed = request.is_object();
  if (well_formed) {
    const auto found_id = request.find("id");
    const auto found_operation = request.find("op");
    const auto found_arguments = request.find("args");
    // An id of the wrong kind leaves `id` on NO_ID, which makes the request malformed further
    // down.
    if (found_id != request.end() && readable_id(*found_id)) id = &*found_id;
    if (found_operation != request.end() && found_operation->is_string()) operation = &*found_operation;
    if (found_arguments != request.end() && found_arguments->is_object()) arguments = &*found_arguments;
    // Arguments of another kind are refused, not replaced by an empty object: {"id": 3, "op":
    // "shutdown", "args": [1]} gets LINK_BAD_REQUEST, still under id 3.
    well_formed =
        id != &NO_ID && operation != nullptr &&
        (found_arguments == request.end() || found_arguments->is_object() || found_arguments->is_null());
  }
  if (!well_formed) {
    return {error_line(*id, {LINK_BAD_REQUEST, BAD_REQUEST_TEXT})};
  }
  const std::string& name = operation->get_ref<const std::string&>();
  try {
    // Comes before the `greeted_` test, as it is the one request allowed before it. A repeated
    // hello is checked again in the same way.
    if (name == "hello") {
      refuse_unknown_keys(*arguments, HELLO_KEYS);
      bool refused = false;
      Json result = hello(*arguments, refused);
      if (refused) return {error_line(*id, {LINK_TOKEN_REFUSED, "jeton refuse"}), true};
      return {result_line(*id, std::move(result))};
    }
    // Precedes the table lookup, so until the hello succeeds a known and an unknown operation get
    // the same answer.
    if (!greeted_) {
      return {
          error_line(*id, {LINK_HELLO_REQUIRED, "authentification requise: hello avec le jeton d'abord"})};
    }
    Result result = perform(*terminal_, name, *arguments);
    return {result.text ? result_text_line(*id, *result.text) : result_line(*id, std::move(result.json))};
  } catch (const Refusal& refusal) {
    // `Refusal` is not a std::exception, so the handlers below would not catch it.
    return {error_line(*id, refusal.error)};
  } catch (const LinkFormatError& error) {
    // This type and nlohmann's exceptions both derive from std::exception: their handlers must
    // stay above the general one, or bad arguments would be reported as a terminal failure.
    return {error_line(*id, {LINK_BAD_ARGUMENTS, std::string("arguments invalides: ") + error.what()})};
  } catch (const Json::exception&) {
    return {error_line(*id, {LINK_BAD_ARGUMENTS, "arguments invalides pour " + name})};
  } catch (const std::exception& error) {
    return {error_line(*id, {LINK_TERMINAL_FAILURE, std::string("erreur du terminal: ") + error.what()})};
  }
}

Json LinkSession::hello(const Json& arguments, bool& refused) {
  const auto token = arguments.find("token");
  // The order of the tests matters: the token is read as text only once it is known to be present
  // and a string.
  refused =
      token == arguments.end() || !token->is_string() || !tokens_equal(token->get<std::string>(), token_);
  if (refused) return nullptr;
  // Set only here and not cleared afterwards, so one good hello holds for the life of the session.
  greeted_ = true;
  Json constants = Json::object();
  for (const auto& [constant, value] : link_constants()) constants[constant] = value;
  // "supports" gives the same two answers that `history_orders` and `calculated_profit` test
  // before they run, so a client can know them in advance.
  return {{"protocol", PROTOCOL_VERSION},
          {"link", name_},
          {"constants", std::move(constants)},
          {"supports",
           {{"history_orders", terminal_->supports_history_orders()},
            {"order_calc_profit", terminal_->supports_order_calc_profit()}}}};
}

}  // namespace kelvoran_trading::terminal::remote
