// The operations the page may call, by name: the bridge's whole surface.
//
// Each entry turns the positional JSON arguments into one `TradingApi` call and returns its JSON
// reply; the few that need no trading state (version, risk setting rules, interface error reports)
// come from host/page_info_operations.hpp. Internal operations (leading underscore) are never listed, so the bridge cannot reach them.
// Adding an operation is one line in page_operations.cpp, for example:
//   {"analyze", [&api](const PositionalArguments& arguments) {
//      return api.analyze(arguments.text(0)); }},
// The table refers to the API, which must outlive it. Handlers run on the bridge's request threads;
// the API takes its own lock.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/trading_api.hpp"
#include "host/positional_arguments.hpp"

namespace kelvoran_trading::host {

using PageOperation = std::function<nlohmann::ordered_json(const PositionalArguments&)>;
using OperationTable = std::map<std::string, PageOperation, std::less<>>;

OperationTable page_operations(app::TradingApi& api);

}  // namespace kelvoran_trading::host
