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

#include <cstdint>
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

// The same replacement in two steps, for a writer that builds a large file without holding a lock
// that its readers need: construction writes the temporary sibling completely and forces it to disk;
// `commit` renames it over the target and forces the folder. Dropped uncommitted, it removes the
// temporary file. Move-only.
class PreparedReplacement {
 public:
  PreparedReplacement(std::filesystem::path path, std::string_view content, const AtomicWriteOptions& options = {});
  PreparedReplacement(PreparedReplacement&& other) noexcept;
  PreparedReplacement& operator=(PreparedReplacement&&) = delete;
  PreparedReplacement(const PreparedReplacement&) = delete;
  ~PreparedReplacement();
  void commit();

 private:
  std::filesystem::path path_;
  std::filesystem::path temporary_;
  Durability durability_ = Durability::synced;
  bool pending_ = false;
};

// Cuts the file to its first `size` bytes (nothing when it is no longer), forcing it to disk when
// `durability` asks for it. A missing file is left missing.
void truncate_file(const std::filesystem::path& path, std::uint64_t size, Durability durability);
void append_record(const std::filesystem::path& path, std::string_view record, Durability durability);
// All of `content` at the descriptor's position, however many writes it takes; fails like the others.
void write_all(int descriptor, std::string_view content, const std::filesystem::path& path);
inline void append_durably(const std::filesystem::path& path, std::string_view record) {
  append_record(path, record, Durability::synced);
}
// The whole file; std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// `length` bytes from `offset`, fewer when the file ends first; fails like `read_file`.
std::string read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length);

}  // namespace kelvoran_trading::platform
