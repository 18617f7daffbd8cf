// Crash-safe file writes.
//
// `write_file_atomically` writes a temporary sibling, forces it to disk, renames it over the target
// and forces the folder, so a reader sees the old or the new content, never a mix; on failure the
// temporary file is removed and the target is untouched. `append_durably` writes one complete record
// with a single write and forces it to disk before returning. Both create missing parent folders.
// Failures are std::runtime_error with the path and the system's reason.
//
// `Durability::buffered` keeps the atomic replacement but leaves the flush to the system: only for
// scratch files that a crash may lose with their run (a backtest's folder), never the user's data.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelvoran_trading::platform {

enum class Durability { synced, buffered };

struct AtomicWriteOptions {
  // Name of the temporary sibling; empty picks "<name>.<random>.tmp".
  std::string temporary_name;
  // Permission bits of the new file (0600 for secrets).
  mode_t mode = 0644;
  Durability durability = Durability::synced;
};

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           const AtomicWriteOptions& options = {});
void append_record(const std::filesystem::path& path, std::string_view record, Durability durability);
inline void append_durably(const std::filesystem::path& path, std::string_view record) {
  append_record(path, record, Durability::synced);
}
// The whole file; std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace kelvoran_trading::platform
