/*
 * Runs one request at a time over a line connection: it writes a JSON object with a fresh id, then
 * reads lines until one answers it. Failures of the transport and unreadable replies end the
 * channel for good, while an error sent by the other end is returned as an ordinary outcome. Each
 * loss records whether the request had been written, since a written request may have been carried
 * out even though its reply never came.
 */
#include "terminal/remote/link_channel.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "terminal/remote/link_json.hpp"
#include "terminal/remote/link_protocol.hpp"
#include "terminal/remote/link_records.hpp"

namespace kelvoran_trading::terminal::remote {

namespace {

using Json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

std::string milliseconds_text(std::chrono::milliseconds duration) {
  return std::to_string(duration.count()) + " ms";
}

// Why a read that gave no line ended the channel.
std::string read_failure(ReadStatus status, std::chrono::milliseconds timeout) {
  switch (status) {
    case ReadStatus::timed_out:
      return "pas de reponse en " + milliseconds_text(timeout);
    case ReadStatus::closed:
      return "connexion fermee par l'autre bout";
    case ReadStatus::too_long:
      return "reponse trop longue";
    case ReadStatus::failed:
    case ReadStatus::line:
      break;
  }
  return "erreur de lecture";
}

LinkChannel::Exchange exchange_with_result(Json result) {
  LinkChannel::Exchange exchange;
  exchange.result = std::move(result);
  return exchange;
}

LinkChannel::Exchange exchange_with_error(TerminalError error) {
  LinkChannel::Exchange exchange;
  exchange.error = std::move(error);
  return exchange;
}

}  // namespace

LinkChannel::LinkChannel(LineConnection line) : line_(std::move(line)) {}

LinkChannel::Exchange LinkChannel::lost(std::string reason, Delivery delivery) {
  // Set on each loss and never cleared here, so later exchanges are refused without touching the
  // socket.
  ended_ = true;
  Exchange exchange = delivery == Delivery::written
                          ? exchange_with_error({LINK_REPLY_LOST, "reponse MT5 perdue: " + reason})
                          : exchange_with_error({LINK_LOST, "lien MT5 perdu: " + reason});
  // Moved only now because the error text above is built from `reason`.
  exchange.lost = std::move(reason);
  exchange.delivery = delivery;
  return exchange;
}

LinkChannel::Exchange LinkChannel::exchange(std::string_view operation, const Json& arguments,
                                            std::chrono::milliseconds timeout,
                                            const QuickReader& quick_reader) {
  if (ended_) return lost("connexion deja fermee", Delivery::not_sent);
  const std::int64_t id = next_id_++;
  // Compact output escapes line breaks inside strings, so the request stays on one line. The
  // replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
  const std::string request = Json{{"id", id}, {"op", operation}, {"args", arguments}}.dump(
      -1, ' ', false, Json::error_handler_t::replace);
  if (!line_.write_line(request, timeout)) return lost("envoi impossible", Delivery::not_sent);
  // Reading gets its own full allowance after the write: with a timeout of 5000 ms, a slow write
  // and a slow reply can together take nearly 10 seconds.
  const auto deadline = SteadyClock::now() + timeout;
  std::string line;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Clamped at 0 once the time is spent: a line already buffered is still returned, but the
    // socket is no longer waited on.
    const ReadStatus status =
        line_.read_line(line, std::max(left, std::chrono::milliseconds(0)), MAX_REPLY_BYTES);
    if (status != ReadStatus::line) return lost(read_failure(status, timeout), Delivery::written);
    // The quick reader sees each line before the id check below, so it must return true only for a
    // reply carrying `id`. The null result means that it has taken the reply itself.
    if (quick_reader && quick_reader(line, id)) return exchange_with_result(nullptr);
    LinkJson read = read_link_json(line);
    Json& reply = read.value;
    if (read.fault != LineFault::none || !reply.is_object()) return lost("reponse illisible", Delivery::written);
    // A reply with another id answers nothing we are waiting for; one without any is the server's
    // refusal of a line it could not read.
    if (const auto sent = reply.find("id"); sent != reply.end() && !sent->is_null() && *sent != Json(id))
      continue;
    // Looked up before "result", so a reply holding both counts as an error.
    if (const auto error = reply.find("error"); error != reply.end()) {
      try {
        return exchange_with_error(error->get<TerminalError>());
      } catch (const std::exception&) {
        // Only this exchange fails: the line was read whole and `ended_` stays false, so the
        // channel can carry the next request despite the LINK_LOST code.
        return exchange_with_error({LINK_LOST, "lien MT5: erreur illisible pour " + std::string(operation)});
      }
    }
    const auto result = reply.find("result");
    if (result == reply.end()) {
      return exchange_with_error(
          {LINK_LOST, "lien MT5: reponse sans resultat pour " + std::string(operation)});
    }
    return exchange_with_result(std::move(*result));
  }
}

}  // namespace kelvoran_trading::terminal::remote
