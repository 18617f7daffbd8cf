/*
 * Starts a program through `posix_spawn`, whose attributes and file actions describe the child's
 * state before any of it exists. `SpawnSetup` owns both objects, `launch_detached_program` fills
 * them in and `check` turns a failing step into an exception.
 */
#include "platform/process_launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

extern char** environ;

namespace kelvoran_trading::platform {

namespace {

// Owns the spawn attribute and file action objects for the length of one launch.
class SpawnSetup {
 public:
  SpawnSetup() {
    if (posix_spawnattr_init(&attributes_) != 0) throw std::runtime_error("preparation du lancement impossible");
    if (posix_spawn_file_actions_init(&actions_) != 0) {
      // The destructor does not run when the constructor throws, so the attributes already
      // initialised are destroyed by hand.
      posix_spawnattr_destroy(&attributes_);
      throw std::runtime_error("preparation du lancement impossible");
    }
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawnattr_t* attributes() { return &attributes_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The `posix_spawn` family returns the error number instead of setting `errno`, so the result goes
// straight to `strerror`.
void check(int result, const char* step) {
  if (result != 0) throw std::runtime_error(std::string(step) + ": " + std::strerror(result));
}

}  // namespace

pid_t launch_detached_program(const std::filesystem::path& program) {
  SpawnSetup setup;

  // A fresh session, default signal dispositions and an empty mask: the child must not share our
  // terminal's interrupts nor inherit what our worker threads blocked.
  sigset_t empty_set;
  sigset_t all_signals;
  sigemptyset(&empty_set);
  sigfillset(&all_signals);
  check(posix_spawnattr_setsigmask(setup.attributes(), &empty_set), "masque de signaux");
  check(posix_spawnattr_setsigdefault(setup.attributes(), &all_signals), "signaux par defaut");
  // The mask and the default signals set above are ignored unless their flags are given here.
  check(posix_spawnattr_setflags(setup.attributes(),
                                 POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF),
        "attributs de lancement");

  // These opens take place in the child; this process keeps its own standard streams.
  for (int descriptor : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    const int flags = descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY;
    check(posix_spawn_file_actions_addopen(setup.actions(), descriptor, "/dev/null", flags, 0),
          "redirection des sorties");
  }
  // File actions run in the order they were added, so descriptors 0 to 2 are already on /dev/null
  // when everything from 3 up is closed.
  check(posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1),
        "fermeture des descripteurs");

  const std::string path = program.string();
  // The argument array needs writable characters, hence a second copy of the path.
  std::string name = path;
  char* arguments[] = {name.data(), nullptr};
  pid_t child = 0;
  // The path is used as given, with no search through `PATH`, and the child gets this process's
  // current environment.
  check(posix_spawn(&child, path.c_str(), setup.actions(), setup.attributes(), arguments, environ),
        "lancement");
  return child;
}

void end_process_immediately(int status) {
  // `_exit` does not flush the C streams, so text still buffered would be lost without this.
  std::fflush(nullptr);
  ::_exit(status);
}

}  // namespace kelvoran_trading::platform
