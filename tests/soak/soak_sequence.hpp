// One soak sequence: about two simulated hours of the program trading 3 to 5 symbols on the
// simulator (automatic trading, protection and management on) under a manual clock, behind a
// faulty terminal whose faults come in bursts between calm spells, with crashes and restarts, the
// terminal's own user opening and closing positions, and the invariants of soak_checks.hpp
// checked throughout. Everything a sequence does follows from its seed, so a failing one replays
// exactly.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "soak/soak_link.hpp"
#include "support/faulty_terminal.hpp"

namespace kelvoran_trading::soak {

// The program's road to the simulator: a handle on it, or the terminal link through a cutting
// proxy (soak_link.hpp; shorter sequences, since every call crosses a socket).
enum class SoakMode { terminal, link };

struct SequenceOutcome {
  std::uint64_t seed = 0;
  std::vector<std::string> violations;
  std::map<testing::FaultKind, std::uint64_t> faults;
  std::uint64_t terminal_calls = 0;
  std::uint64_t restarts = 0;
  // Times a guard switched automatic trading off and the harness switched it on again.
  std::uint64_t rearmings = 0;
  std::uint64_t entries = 0;
  std::uint64_t closes = 0;
  std::uint64_t stop_requests = 0;
  std::uint64_t foreign_positions = 0;
  // What a failing seed prints: its setup, restarts and fault schedule.
  std::vector<std::string> story;
  std::vector<testing::InjectedFault> schedule;
  LinkFigures link;  // the link mode's
};

// Runs the sequence of `seed` in a fresh folder under `scratch` (removed afterwards).
SequenceOutcome run_sequence(std::uint64_t seed, const std::filesystem::path& scratch,
                             SoakMode mode = SoakMode::terminal);

}  // namespace kelvoran_trading::soak
