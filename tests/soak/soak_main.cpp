// kelvoran_soak: runs seeded fault sequences (soak_sequence.hpp) and prints the figures.
//
//   kelvoran_soak [--count N] [--first SEED] [--shard K/M] [--verbose]   sequences FIRST..FIRST+N-1
//   kelvoran_soak --seed SEED                                            replays one sequence
//   --link: the sequences go through the terminal link and a cutting proxy (soak_link.hpp)
//
// The count defaults to KELVORAN_SOAK_SEQUENCES, else 200. With --shard K/M this process runs the
// sequences whose position modulo M is K, so CTest can spread one run over the machine's cores.
// A failing sequence prints its setup, its violations and its fault schedule, and the process
// exits with 1.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include <CLI/CLI.hpp>

#include "platform/time_text.hpp"
#include "soak/soak_sequence.hpp"

namespace {

namespace soak = kelvoran_trading::soak;
namespace platform = kelvoran_trading::platform;
using kelvoran_trading::testing::ALL_FAULT_KINDS;
using kelvoran_trading::testing::fault_kind_name;
using kelvoran_trading::testing::FaultKind;

constexpr std::uint64_t DEFAULT_SEQUENCES = 200;
// Cap on the faults printed for a failing sequence unless `--verbose` is given.
constexpr std::size_t SCHEDULE_SHOWN = 200;
constexpr std::uint64_t PROGRESS_EVERY = 250;

// Sequences write their files where forcing them to disk costs least.
std::filesystem::path scratch_folder() {
  // With the error code, a missing /dev/shm gives false instead of throwing, and the system's
  // temporary folder is used; the same happens when it exists but cannot be written.
  std::error_code error;
  std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
          ? std::filesystem::path("/dev/shm")
          : std::filesystem::temp_directory_path();
  // The process id keeps shards running side by side apart, so the removal at the end of one
  // leaves the others' files alone.
  return base / ("kelvoran-soak-" + std::to_string(getpid()));
}

void print_failure(const soak::SequenceOutcome& outcome, bool verbose) {
  std::cout << "\nSEQUENCE " << outcome.seed << " EN ECHEC\n";
  for (const std::string& line : outcome.story) std::cout << "  " << line << "\n";
  for (const std::string& violation : outcome.violations) std::cout << "  VIOLATION " << violation << "\n";
  // Never more than the schedule holds, which keeps the unsigned subtraction for the first index
  // from wrapping. With 500 faults and no `--verbose`, indexes 300 to 499 are printed, the ones
  // nearest the end.
  const std::size_t shown =
      verbose ? outcome.schedule.size() : std::min(outcome.schedule.size(), SCHEDULE_SHOWN);
  std::cout << "  pannes injectees: " << outcome.schedule.size() << " (les " << shown << " dernieres)\n";
  for (std::size_t index = outcome.schedule.size() - shown; index < outcome.schedule.size(); ++index) {
    const auto& fault = outcome.schedule[index];
    std::cout << "    appel " << fault.call_index << " " << fault.operation << " "
              << fault_kind_name(fault.kind) << " " << platform::format_iso_z(fault.at);
    // Only faults that carry a duration show one.
    if (fault.seconds > 0.0) std::cout << " +" << fault.seconds << " s";
    std::cout << "\n";
  }
  std::cout << "  rejouer: kelvoran_soak --seed " << outcome.seed << "\n" << std::flush;
}

// Outage times are appended one by one rather than summarized per sequence, because percentiles of
// the whole run need every sample.
void add_link(soak::LinkFigures& total, const soak::LinkFigures& more) {
  for (const auto& [cut, number] : more.cuts) total.cuts[cut] += number;
  total.requests += more.requests;
  total.sends_served += more.sends_served;
  total.accepted += more.accepted;
  total.replies_lost += more.replies_lost;
  total.short_outages.insert(total.short_outages.end(), more.short_outages.begin(), more.short_outages.end());
  total.long_outages.insert(total.long_outages.end(), more.long_outages.begin(), more.long_outages.end());
}

// With no samples the count is 0 and the three figures print as 0, which then means nothing was
// measured.
void print_reconnections(const char* what, const std::vector<double>& seconds) {
  std::cout << "  " << what << ": " << seconds.size() << ", p50 "
            << soak::reconnection_percentile(seconds, 0.5) << " s, p99 "
            << soak::reconnection_percentile(seconds, 0.99) << " s, max "
            << soak::reconnection_percentile(seconds, 1.0) << " s\n";
}

void print_link(const soak::LinkFigures& link) {
  std::cout << "lien: requetes " << link.requests << ", order_send servis " << link.sends_served
            << ", ordres acceptes " << link.accepted << ", reponses perdues " << link.replies_lost << "\n";
  // `at` throws on a missing key, so the caller must have entered every kind of cut, as `main`
  // does before its loop.
  for (const auto cut : kelvoran_trading::testing::ALL_LINK_CUTS)
    std::cout << "  " << kelvoran_trading::testing::link_cut_name(cut) << ": " << link.cuts.at(cut) << "\n";
  std::cout << "reconnexions apres le retour du serveur (temps de l'horloge)\n";
  print_reconnections("pannes de 30 s au plus", link.short_outages);
  print_reconnections("pannes de plus de 30 s", link.long_outages);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app("Sequences de pannes du terminal, redemarrages et invariants des livres");
  std::uint64_t count = DEFAULT_SEQUENCES;
  // Read before the command line is parsed, so `--count` wins over it; a variable set but empty
  // keeps the default.
  if (const char* configured = std::getenv("KELVORAN_SOAK_SEQUENCES"); configured && *configured)
    count = std::strtoull(configured, nullptr, 10);
  std::uint64_t first = 1;
  std::optional<std::uint64_t> seed;
  std::string shard = "0/1";
  bool verbose = false;
  bool link = false;
  app.add_option("--count", count, "Nombre de sequences");
  app.add_option("--first", first, "Graine de la premiere sequence");
  app.add_option("--seed", seed, "Rejoue une seule sequence");
  app.add_option("--shard", shard, "K/M: les sequences de rang K modulo M");
  app.add_flag("--link", link, "Par le lien du terminal et un proxy qui le coupe");
  app.add_flag("--verbose", verbose, "Calendrier complet des pannes d'une sequence en echec");
  CLI11_PARSE(app, argc, argv);
  // Overrides `--count` and `--first`. The replayed sequence has index 0 in the loop and so
  // belongs to shard 0, which the default 0/1 runs.
  if (seed) {
    first = *seed;
    count = 1;
  }
  const auto slash = shard.find('/');
  const std::uint64_t shard_index = std::stoull(shard.substr(0, slash));
  // "2/8" gives index 2 of 8. Without a slash the whole text is the index and the count is 1; text
  // that does not start with a number makes `stoull` throw.
  const std::uint64_t shard_count = slash == std::string::npos ? 1 : std::stoull(shard.substr(slash + 1));

  const std::filesystem::path scratch = scratch_folder();
  std::map<FaultKind, std::uint64_t> faults;
  soak::LinkFigures link_figures;
  // Enters every kind of cut at zero, so that `print_link` finds those that never happened.
  for (const auto cut : kelvoran_trading::testing::ALL_LINK_CUTS) link_figures.cuts[cut] = 0;
  std::uint64_t sequences = 0, failed = 0, violations = 0, restarts = 0, rearmings = 0, entries = 0,
                closes = 0, stops = 0, foreign = 0, calls = 0;
  const auto began = std::chrono::steady_clock::now();
  for (std::uint64_t index = 0; index < count; ++index) {
    // With `--shard 1/4` and a first seed of 1, indexes 1, 5, 9 run as seeds 2, 6, 10. The seed
    // comes from the index over the whole range, so splitting the run differently never changes
    // which seeds it covers.
    if (index % shard_count != shard_index) continue;
    const soak::SequenceOutcome outcome =
        soak::run_sequence(first + index, scratch, link ? soak::SoakMode::link : soak::SoakMode::terminal);
    add_link(link_figures, outcome.link);
    ++sequences;
    for (const auto& [kind, number] : outcome.faults) faults[kind] += number;
    restarts += outcome.restarts;
    rearmings += outcome.rearmings;
    entries += outcome.entries;
    closes += outcome.closes;
    stops += outcome.stop_requests;
    foreign += outcome.foreign_positions;
    calls += outcome.terminal_calls;
    // Adds every message, while `failed` goes up once per sequence: one sequence with three
    // violations adds 3 here and 1 there.
    violations += outcome.violations.size();
    if (!outcome.violations.empty()) {
      ++failed;
      print_failure(outcome, verbose);
    }
    // Counts the sequences this process ran, not the indexes it skipped, and writes to the error
    // stream so that the figures on standard output stay apart.
    if (sequences % PROGRESS_EVERY == 0)
      std::cerr << "progression: " << sequences << " sequences, " << violations << " violations\n"
                << std::flush;
  }
  // The files of failing sequences go too; what is left of them is the printed report and the seed
  // to replay.
  std::filesystem::remove_all(scratch);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::uint64_t total_faults = 0;
  for (const auto& [kind, number] : faults) total_faults += number;
  std::cout << "sequences: " << sequences << " (" << seconds << " s)\n"
            << "appels du terminal: " << calls << "\n"
            << "pannes injectees: " << total_faults << "\n";
  // Indexing the map enters a zero for a kind that was never injected, so every kind gets its
  // line.
  for (const FaultKind kind : ALL_FAULT_KINDS)
    std::cout << "  " << fault_kind_name(kind) << ": " << faults[kind] << "\n";
  std::cout << "redemarrages: " << restarts << "\n"
            << "AUTO remis en marche apres un garde-fou: " << rearmings << "\n"
            << "entrees AUTO: " << entries << "\n"
            << "fermetures: " << closes << "\n"
            << "demandes de stop: " << stops << "\n"
            << "positions de l'utilisateur du terminal: " << foreign << "\n";
  // Printed in link mode only; a run on the terminal mode leaves these totals out.
  if (link) print_link(link_figures);
  std::cout << "violations: " << violations << " (sequences en echec: " << failed << ")\n";
  // CTest sees only this code: one violation in any sequence fails the process, while a shard that
  // was given no sequence ends with 0.
  return violations == 0 ? 0 : 1;
}
