// Starting programs without a shell: a command line is split into an argument vector and the
// program started with posix_spawn. The caller does not wait for it; the child is reaped when
// it ends, so it never stays behind as a zombie.
#pragma once

#include <string>
#include <vector>

namespace detail {

// Splits at blanks and tabs; double quotes group blanks into one argument and are removed.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);

// Starts the program the command line names, with the process's environment. A program name
// without '/' is looked for beside the running program, then along PATH. False when nothing
// could be started (empty command, program not found or not executable).
bool StartProcess(const std::string& commandLine);

}  // namespace detail
