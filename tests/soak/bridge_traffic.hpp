// What the bridge tests share: a headless program on its simulator, trading automatically, and a
// JSON call with the page's token. Real time by nature: these tests carry the label "load".
#pragma once

#include <httplib.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "unit/host/child_process.hpp"

namespace kelvoran_trading::soak {

// The reply of a call that answered 200 with a JSON object; absent otherwise.
std::optional<nlohmann::ordered_json> post(httplib::Client& client, const testing::Interface& running,
                                           const std::string& operation,
                                           const nlohmann::ordered_json& arguments);

// Connects the program to its demo simulator account, lets it trade every watched symbol up to
// three positions, switches automatic trading on and opens a position of the terminal's own user
// on a Boom index, so that both protection loops stay busy. The failed step's reply otherwise.
std::optional<std::string> start_automatic_trading(const testing::Interface& running);

double percentile(std::vector<double> values, double share);

}  // namespace kelvoran_trading::soak
