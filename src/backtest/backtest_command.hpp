// `kelvoran backtest`: the command line's backtest. Bad input (an unknown symbol, bad dates, a bad
// settings file, an output folder holding other files) is reported before anything is written and
// ends with status 2; a failure while running ends with status 1; success writes "report.json",
// "trades.csv" and "equity.csv" into the output folder, prints a summary table on `output` and ends
// with 0. The progress bar goes to `errors` when it is a terminal.
//
// The backtest's own state (configuration, key, scenarios and journal) lives in the fresh folder
// "data" under the output folder.
#pragma once

#include <filesystem>
#include <iosfwd>

#include "backtest/backtest_request.hpp"

namespace kelvoran_trading::backtest {

// Exit status of a refused request.
inline constexpr int BAD_REQUEST_STATUS = 2;

// Whether the progress bar is drawn.
enum class ProgressBar { draw, none };

int run_backtest_command(const BacktestArguments& arguments, std::ostream& output, std::ostream& errors,
                         ProgressBar progress_bar);

// A folder that exists and was not made by a backtest is refused with a French
// platform::ValidationError: nothing of the user's is ever deleted.
void check_data_folder(const std::filesystem::path& folder);
// Empties (or creates) a backtest's data folder, after `check_data_folder`.
void prepare_data_folder(const std::filesystem::path& folder);

}  // namespace kelvoran_trading::backtest
