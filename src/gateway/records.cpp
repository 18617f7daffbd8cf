/*
 * Turns position and bar records into JSON objects with a fixed key order, and an order's ticket
 * into a JSON value. nlohmann finds the two to_json functions by argument-dependent lookup when a
 * record is converted to ordered_json.
 */
#include "gateway/records.hpp"

#include <nlohmann/json.hpp>

namespace kelvoran_trading::gateway {

void to_json(nlohmann::ordered_json& json, const PositionView& position) {
  json = nlohmann::ordered_json::object();
  json["ticket"] = position.ticket;
  json["symbol"] = position.symbol;
  json["side"] = position.side;
  json["volume"] = position.volume;
  json["entry"] = position.entry;
  json["current"] = position.current;
  json["stop_loss"] = position.stop_loss;
  json["take_profit"] = position.take_profit;
  json["profit"] = position.profit;
  // An empty optional is written as null, so the key is present either way; 0 decimals is a known
  // value and stays 0.
  json["digits"] = position.digits ? nlohmann::ordered_json(*position.digits) : nlohmann::ordered_json();
}

nlohmann::ordered_json ticket_json(const OrderResult& order) {
  return order.ticket ? nlohmann::ordered_json(*order.ticket) : nlohmann::ordered_json();
}

void to_json(nlohmann::ordered_json& json, const ChartBar& bar) {
  json = nlohmann::ordered_json::object();
  json["time"] = bar.time;
  json["open"] = bar.open;
  json["high"] = bar.high;
  json["low"] = bar.low;
  json["close"] = bar.close;
  json["volume"] = bar.volume;
}

}  // namespace kelvoran_trading::gateway
