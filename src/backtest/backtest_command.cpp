/*
 * Runs a backtest from the command line in two stages. The request is first resolved and checked,
 * and an error there ends the command before the disk is touched. Then the data folder is emptied,
 * the simulation runs, and its record goes to the result files and lastly to the printed summary.
 * A marker file in the data folder is what lets a later run recognise it and empty it again.
 */
#include "backtest/backtest_command.hpp"

#include <chrono>
#include <exception>
#include <iomanip>
#include <ostream>
#include <string>

#include "backtest/backtest_report.hpp"
#include "backtest/backtest_run.hpp"
#include "platform/clock.hpp"
#include "platform/errors.hpp"
#include "platform/files.hpp"
#include "platform/format.hpp"
#include "platform/time_text.hpp"

namespace kelvoran_trading::backtest {

namespace {

// Marks a folder the backtest may empty again.
constexpr const char* DATA_MARKER = ".kelvoran-backtest";
constexpr int BAR_WIDTH = 40;

// The carriage return redraws the bar over the previous one, which works because its width stays
// the same. Adding 0.5 rounds to the nearest cell: a fraction of 0.5 fills 20 of 40. The fraction
// must stay within 0 to 1, or one of the two repeat counts turns negative.
void draw_progress(std::ostream& errors, const BacktestProgress& progress) {
  const int filled = static_cast<int>(progress.fraction * BAR_WIDTH + 0.5);
  errors << "\r[" << std::string(filled, '#') << std::string(BAR_WIDTH - filled, '.') << "] "
         << std::setw(3) << static_cast<int>(progress.fraction * 100.0 + 0.5) << "% "
         << platform::format_iso_z(progress.simulated) << std::flush;
}

void print_summary(std::ostream& output, const BacktestRecord& record, const BacktestStatistics& statistics,
                   const std::filesystem::path& folder) {
  const auto line = [&](const std::string& label, const std::string& value) {
    // The width applies to the label alone, as `setw` is reset after one field.
    output << std::left << std::setw(24) << label << value << "\n";
  };
  std::string symbols;
  for (const std::string& symbol : record.symbols) symbols += (symbols.empty() ? "" : ", ") + symbol;
  line("Periode", platform::format_iso_z(record.request.from) + " -> " + platform::format_iso_z(record.request.to));
  line("Symboles", symbols);
  line("Graine", std::to_string(record.request.seed));
  line("Trades", std::to_string(statistics.trades) + " (" + std::to_string(statistics.open_at_end) +
                     " encore ouverts)");
  line("Gagnants / perdants", std::to_string(statistics.wins) + " / " + std::to_string(statistics.losses));
  line("Taux de reussite", platform::format_fixed(statistics.win_rate, 2) + " %");
  line("Resultat net", platform::format_fixed(statistics.net_result, 2));
  line("Profit factor", statistics.profit_factor ? platform::format_fixed(*statistics.profit_factor, 2) : "-");
  line("Drawdown maximal", platform::format_fixed(statistics.max_drawdown, 2) + " (" +
                               platform::format_fixed(statistics.max_drawdown_percent, 2) + " %)");
  line("ROI", platform::format_fixed(statistics.roi_percent, 2) + " %");
  line("Solde final", platform::format_fixed(record.final_balance, 2));
  line("Fichiers", folder.string());
  output << std::flush;
}

}  // namespace

void check_data_folder(const std::filesystem::path& folder) {
  // A folder that does not exist passes. An existing one needs the marker, even when it is empty.
  if (std::filesystem::exists(folder) &&
      (!std::filesystem::is_directory(folder) || !std::filesystem::exists(folder / DATA_MARKER)))
    throw platform::ValidationError("Dossier de donnees deja utilise: " + folder.string() +
                                    " (choisissez un autre --out)");
}

void prepare_data_folder(const std::filesystem::path& folder) {
  // The check must come before the removal, which deletes whatever the folder holds.
  check_data_folder(folder);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Written last: a folder left without its marker by an interruption is refused by the next
  // check.
  platform::write_file_atomically(folder / DATA_MARKER, "");
}

int run_backtest_command(const BacktestArguments& arguments, std::ostream& output, std::ostream& errors,
                         ProgressBar progress_bar) {
  BacktestRequest request;
  const std::filesystem::path data_folder = std::filesystem::path(arguments.out) / "data";
  try {
    request = resolve_backtest_request(arguments, platform::system_clock()->utc_now());
    // Caught here, a file standing in the way counts as bad input; later it would fail as a run
    // error, with status 1.
    if (std::filesystem::exists(request.out) && !std::filesystem::is_directory(request.out))
      throw platform::ValidationError("--out doit designer un dossier: " + request.out.string());
    check_data_folder(data_folder);
  } catch (const std::exception& error) {
    errors << "Erreur: " << error.what() << std::endl;
    return BAD_REQUEST_STATUS;
  }

  try {
    prepare_data_folder(data_folder);
    RunControl control;
    if (progress_bar == ProgressBar::draw)
      control.progress = [&errors](const BacktestProgress& progress) { draw_progress(errors, progress); };
    const BacktestRecord record = run_backtest(request, data_folder, control);
    if (progress_bar == ProgressBar::draw) {
      // Draws the bar full at the end of the period, wherever the last progress call left it, then
      // ends its line.
      draw_progress(errors, {1.0, request.to});
      errors << std::endl;
    }
    // The files come before the summary, so a failed write ends with status 1 and no summary.
    write_backtest_files(record, request.out);
    print_summary(output, record, backtest_statistics(record), request.out);
    return 0;
  } catch (const std::exception& error) {
    // The leading line break leaves the line on which the progress bar may still stand.
    errors << "\nErreur: " << error.what() << std::endl;
    return 1;
  }
}

}  // namespace kelvoran_trading::backtest
