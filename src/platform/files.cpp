/*
 * Writes through raw descriptors, so that short writes, permissions and flushes are controlled
 * step by step, and reads through a stream. Replacement goes through a temporary file and a
 * rename, while append_record adds to the target directly; both share create_parent and write_all.
 * Errors end in fail, which turns an errno value into the exception's text.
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

#include "platform/crypto.hpp"

namespace kelvoran_trading::platform {

namespace {

// Takes the error number as an argument so that callers can save errno before their cleanup
// overwrites it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error) {
  throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

void write_all(int descriptor, std::string_view content, const std::filesystem::path& path) {
  while (!content.empty()) {
    // write may accept fewer bytes than offered: if it takes 4 of 10, the next turn offers the
    // other 6.
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      // A signal arrived before anything was written, so the same bytes can be offered again.
      if (errno == EINTR) continue;
      fail("ecriture impossible", path, errno);
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
}

// A rename changes the folder's entries, which fsync on the file itself does not cover. An empty
// path means the current folder.
void sync_folder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;  // the rename already happened; a folder we cannot open is not fatal
  ::fsync(descriptor);
  ::close(descriptor);
}

void create_parent(const std::filesystem::path& path) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view content,
                           const AtomicWriteOptions& options) {
  create_parent(path);
  const std::string temporary_name = options.temporary_name.empty()
                                         ? path.filename().string() + "." + random_hex(8) + ".tmp"
                                         : options.temporary_name;
  // The temporary file stays in the target's folder because rename cannot cross file systems.
  const std::filesystem::path temporary = path.parent_path() / temporary_name;
  // O_EXCL makes an existing name an error, so two writers never share one temporary file.
  const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, options.mode);
  if (descriptor < 0) fail("creation impossible", temporary, errno);
  try {
    write_all(descriptor, content, temporary);
    // open reduces the mode by the process umask: under 077, 0644 would end up as 0600. fchmod
    // sets the exact bits. The flush must come before the rename, or a crash could leave the
    // target's name on incomplete content.
    if (::fchmod(descriptor, options.mode) != 0 ||
        (options.durability == Durability::synced && ::fsync(descriptor) != 0))
      fail("ecriture impossible", temporary, errno);
    if (::close(descriptor) != 0) {
      const int error = errno;
      std::filesystem::remove(temporary);
      fail("ecriture impossible", temporary, error);
    }
  } catch (...) {
    ::close(descriptor);
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, because removing the temporary file may change errno.
    const int error = errno;
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    fail("remplacement impossible", path, error);
  }
  if (options.durability == Durability::synced) sync_folder(path.parent_path());
}

void append_record(const std::filesystem::path& path, std::string_view record, Durability durability) {
  create_parent(path);
  // O_APPEND moves to the current end at each write, so existing records are not overwritten. The
  // mode counts only when the file is created.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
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
  // A failed stream open is not guaranteed to set errno, so ENOENT is the fallback.
  if (!stream) fail("lecture impossible", path, errno != 0 ? errno : ENOENT);
  std::ostringstream content;
  // For an empty file this sets the failure bit on content, not on stream, so the result is an
  // empty string and no error.
  content << stream.rdbuf();
  if (stream.bad()) fail("lecture impossible", path, EIO);
  return std::move(content).str();
}

}  // namespace kelvoran_trading::platform
