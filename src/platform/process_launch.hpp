// Starting a separate program and ending this process at once, for the installer hand-off.
//
// `launch_detached_program` starts the file as its own session leader, with no arguments beyond
// its own name, standard input and output on /dev/null and no other descriptor of this process
// open in it, so the child holds nothing of ours (sockets, lock files) once we are gone.
// `end_process_immediately` flushes the C streams and leaves with `_exit`: no destructors or exit
// handlers run, which is what a process with live worker threads needs when it must stop now.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace kelvoran_trading::platform {

// Process id of the started program; std::runtime_error with the system's reason on failure.
pid_t launch_detached_program(const std::filesystem::path& program);

[[noreturn]] void end_process_immediately(int status);

}  // namespace kelvoran_trading::platform
