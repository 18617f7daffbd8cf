/*
 * Replaces, appends to, cuts and reads files, turning system errors into exceptions that carry the
 * path and the system's reason. A replacement passes through a temporary sibling: constructing a
 * `PreparedReplacement` fills it, `commit` renames it, and the destructor deletes it when no
 * commit was attempted. `write_file_atomically` runs both steps in one expression, while appends
 * share the `write_all` loop and the `Durability` choice with it.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "platform/crypto.hpp"

namespace kelvoran_trading::platform {

namespace {

// Takes the error number by value, so a caller that must clean up first saves errno before the
// clean-up can change it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void sync_folder(const std::filesystem::path& folder) {
  // A bare name such as "a.txt" has an empty parent path, which open would reject, so "." names
  // the current folder instead.
  const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // the rename already happened; a folder we cannot open is not fatal
  ::fsync(descriptor);
  ::close(descriptor);
}

void create_parent(const std::filesystem::path& path) {
  // A bare file name has no parent to create, and create_directories would fail on an empty path.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
}

}  // namespace

void write_all(int descriptor, std::string_view content, const std::filesystem::path& path) {
  // One write may take only part of the data: if 4 of 10 bytes go out, the view shrinks to the
  // other 6 and the loop runs again. Empty content makes no system call.
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      // A signal interrupted the call before any byte was written, so the same bytes are tried
      // again.
      if (errno == EINTR) continue;
      fail("ecriture impossible", path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

PreparedReplacement::PreparedReplacement(std::filesystem::path path, std::string_view content,
                                         const AtomicWriteOptions& options)
    : path_(std::move(path)), durability_(options.durability) {
  create_parent(path_);
  const std::string temporary_name = options.temporary_name.empty()
                                         ? path_.filename().string() + "." + random_hex(8) + ".tmp"
                                         : options.temporary_name;
  // The sibling shares the target's folder because rename cannot move a file across file systems.
  temporary_ = path_.parent_path() / temporary_name;
  // O_EXCL makes creation fail when the name is already taken, so an existing file is neither
  // reused nor overwritten.
  const int descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (descriptor < 0) fail("creation impossible", temporary_, errno);
  try {
    write_all(descriptor, content, temporary_);
    // The umask reduces the mode given to open (0666 under umask 022 creates 0644), so fchmod sets
    // the exact bits. The flush comes before any rename, so the target name cannot reach disk
    // ahead of its content.
    if (::fchmod(descriptor, options.mode) != 0 ||
        (options.durability == Durability::synced && ::fsync(descriptor) != 0))
      fail("ecriture impossible", temporary_, errno);
    if (::close(descriptor) != 0) {
      const int error = errno;
      std::filesystem::remove(temporary_);
      fail("ecriture impossible", temporary_, error);
    }
  } catch (...) {
    ::close(descriptor);
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    throw;
  }
  // Set last: a constructor that throws runs no destructor, so until here the catch block does the
  // removal.
  pending_ = true;
}

// Clears the source's flag, so only the new object may commit or delete the temporary file.
PreparedReplacement::PreparedReplacement(PreparedReplacement&& other) noexcept
    : path_(std::move(other.path_)),
      temporary_(std::move(other.temporary_)),
      durability_(other.durability_),
      pending_(std::exchange(other.pending_, false)) {}

PreparedReplacement::~PreparedReplacement() {
  if (!pending_) return;
  std::error_code ignored;
  std::filesystem::remove(temporary_, ignored);
}

void PreparedReplacement::commit() {
  if (!pending_) throw std::logic_error("remplacement deja fait: " + path_.string());
  // Cleared before the rename, so one object gets a single attempt: after a failure the temporary
  // file is gone and a second call throws logic_error.
  pending_ = false;
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temporary_, ignored);
    fail("remplacement impossible", path_, error);
  }
  // The rename changes the folder's entry, not the file, so it needs its own flush after the
  // rename.
  if (durability_ == Durability::synced) sync_folder(path_.parent_path());
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           const AtomicWriteOptions& options) {
  PreparedReplacement(path, content, options).commit();
}

void truncate_file(const std::filesystem::path& path, std::uint64_t size, Durability durability) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return;
    fail("ouverture impossible", path, errno);
  }
  struct stat status {};
  // The tests run left to right and stop early: with `size` 100, a 250-byte file is cut and then
  // flushed if asked, while an 80-byte file is neither cut nor flushed.
  const bool failed =
      ::fstat(descriptor, &status) != 0 || (static_cast<std::uint64_t>(status.st_size) > size &&
                                            (::ftruncate(descriptor, static_cast<off_t>(size)) != 0 ||
                                             (durability == Durability::synced && ::fsync(descriptor) != 0)));
  // Saved now because close may overwrite errno.
  const int error = errno;
  ::close(descriptor);
  if (failed) fail("ecriture impossible", path, error);
}

void append_record(const std::filesystem::path& path, std::string_view record, Durability durability) {
  const auto open_for_append = [&path] {
    // With O_APPEND the system moves to the current end of the file at each write, so existing
    // content is not overwritten.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  };
  int descriptor = open_for_append();
  // The folder is made only when it is missing: an append costs no look at it otherwise.
  if (descriptor < 0 && errno == ENOENT && path.has_parent_path()) {
    create_parent(path);
    descriptor = open_for_append();
  }
  if (descriptor < 0) fail("ouverture impossible", path, errno);
  try {
    write_all(descriptor, record, path);
    if (durability == Durability::synced && ::fsync(descriptor) != 0)
      fail("ecriture impossible", path, errno);
  } catch (...) {
    ::close(descriptor);
    throw;
  }
  ::close(descriptor);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) fail("lecture impossible", path, errno != 0 ? errno : ENOENT);
  std::ostringstream content;
  // An empty file sets the fail bit on `content`, not on `stream`, so the result is an empty
  // string rather than an error.
  content << stream.rdbuf();
  if (stream.bad()) fail("lecture impossible", path, EIO);
  return std::move(content).str();
}

std::string read_file_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) fail("lecture impossible", path, errno);
  // The full `length` is allocated before reading, even when the file turns out shorter.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        ::pread(descriptor, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      fail("lecture impossible", path, error);
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  ::close(descriptor);
  bytes.resize(done);
  return bytes;
}

}  // namespace kelvoran_trading::platform
