/*
 * Starts another program from a single command-line text and returns without waiting for it to
 * finish. SplitCommandLine turns the text into an argument list. StartProcess looks for a bare
 * program name beside the running program, and otherwise lets the search path find it. The child
 * is spawned with the current environment and reaped by a detached thread.
 */
#include "services/kernel/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "services/kernel/paths.h"

extern char** environ;

namespace detail {

// A double quote switches quoting on or off and is itself dropped; a backslash has no special
// meaning. a "b c" "" gives a, "b c" and an empty argument, since a quote alone starts an
// argument.
std::vector<std::string> SplitCommandLine(const std::string& commandLine) {
    std::vector<std::string> args;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    for (const char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inArgument) args.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) args.push_back(current);
    return args;
}

bool StartProcess(const std::string& commandLine) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty()) return false;
    std::string program = KvNativePath(args[0]);
    bool search = false;
    // A name that contains a separator is used as given; a relative one resolves against the
    // current folder.
    if (program.find('/') == std::string::npos) {
        // As the system started programs: the program's own folder first, then the path.
        const std::string beside = KvNativePath(KvProgramPath()) + program;
        if (::access(beside.c_str(), X_OK) == 0)
            program = beside;
        else
            search = true;
    }
    std::vector<char*> argv;
    // The argv pointers point into args, which lives until this function returns, so they stay
    // valid through the spawn call.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t child = 0;
    const int failed =
        search ? ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ)
               : ::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawn and posix_spawnp return an error number rather than setting errno, so any
    // non-zero value means no child was started.
    if (failed != 0) return false;
    // The child outlives the call; a detached thread waits for it so it is reaped.
    std::thread([child] {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace detail
