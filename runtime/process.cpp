// Starting processes: the command line is split into arguments the way the system's programs
// split theirs and started with posix_spawnp (searched on PATH, no shell), with the caller's
// environment and current directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "runtime/strings.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

extern char** environ;

// Splits on runs of spaces and tabs outside double quotes; a double quote toggles quoting and is
// dropped, and an argument is pushed even when empty. For example `"x y" z` gives the two
// arguments `x y` and `z`, and `""` gives one empty argument.
std::vector<std::string> detail::SplitCommandLine(const char* commandLine) {
    std::vector<std::string> arguments;
    const char* p = commandLine;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == 0) break;
        std::string argument;
        bool quoted = false;
        // While quoted, blanks belong to the argument, so an unclosed quote runs on to the end of
        // the command line.
        for (; *p != 0 && (quoted || (*p != ' ' && *p != '\t')); ++p) {
            if (*p == '\\') {
                std::size_t backslashes = 0;
                while (p[backslashes] == '\\') ++backslashes;
                // Backslashes count only before a double quote: each pair gives one backslash, and
                // an odd one left over makes the quote literal. So `a\\\"b` (three backslashes)
                // gives `a\"b`.
                if (p[backslashes] == '"') {
                    argument.append(backslashes / 2, '\\');
                    p += backslashes;
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        continue;
                    }
                    quoted = !quoted;
                    continue;
                }
                argument.append(backslashes, '\\');
                // Backslashes - 1 because the loop's ++p steps over the last backslash.
                p += backslashes - 1;
            } else if (*p == '"') {
                quoted = !quoted;
            } else {
                argument += *p;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

namespace {

// Starts the process; 0 when it could not be started.
pid_t Spawn(const char* commandLine, const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> arguments = detail::SplitCommandLine(commandLine);
    // A blank or empty command line starts nothing and reports failure.
    if (arguments.empty()) return 0;
    std::vector<char*> argv;
    // The argv entries point into the strings of arguments, which live until the end of this
    // function.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0]. With null actions the child inherits the caller's
    // descriptors. 0 means failure because no started child has pid 0.
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return 0;
    return pid;
}

// Retries only when waitpid was interrupted by a signal. The exit status is read but not returned,
// so callers learn only whether the child was reaped.
bool Wait(pid_t pid) {
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

void WaitOrReport(pid_t pid) {
    if (!Wait(pid)) KvMessageBox("Fallo Wait", MB_OK);
}

// A process that nobody waits for is reaped in the background, so it leaves no zombie.
void Reap(pid_t pid) {
    // The detached thread blocks in waitpid on its own copy of the pid.
    std::thread([pid] { Wait(pid); }).detach();
}

class FileDescriptor {
public:
    ~FileDescriptor() {
        if (m_Fd >= 0) close(m_Fd);
    }
    bool Open(const char* name, int flags) {
        // O_CLOEXEC keeps the descriptor out of every other program this process starts. The
        // spawned child still gets it on 0, 1 or 2 through dup2, which does not carry the flag.
        // The mode 0666 matters only with O_CREAT.
        m_Fd = open(name, flags | O_CLOEXEC, 0666);
        return m_Fd >= 0;
    }
    int Get() const { return m_Fd; }

private:
    int m_Fd = -1;
};

}  // namespace

// Returns 1 once the process has started and 0 when it could not. With wait set it blocks until
// the child ends; the exit code is not reported either way.
std::int32_t FNDSystem(const char* commandLine, std::int32_t wait) {
    const pid_t pid = Spawn(commandLine, nullptr);
    if (pid == 0) return 0;
    if (wait != 0) {
        WaitOrReport(pid);
    } else {
        Reap(pid);
    }
    return 1;
}

std::int32_t FNDSystemEx(const char* commandLine, const char* inputFile, const char* outputFile,
                         std::int32_t append) {
    FileDescriptor input, output;
    // A null or empty name means the child inherits that stream. An open failure throws before
    // anything starts, and the destructors close whatever was already opened.
    if (inputFile != nullptr && *inputFile != 0 && !input.Open(inputFile, O_RDONLY)) {
        throw KvException("Error opening file %s", inputFile);
    }
    if (outputFile != nullptr && *outputFile != 0 &&
        !output.Open(outputFile, O_WRONLY | O_CREAT | (append != 0 ? O_APPEND : O_TRUNC))) {
        throw KvException("Error opening file %s", outputFile);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.Get() >= 0) posix_spawn_file_actions_adddup2(&actions, input.Get(), 0);
    if (output.Get() >= 0) {
        // Standard output and standard error both go to the same file.
        posix_spawn_file_actions_adddup2(&actions, output.Get(), 1);
        posix_spawn_file_actions_adddup2(&actions, output.Get(), 2);
    }
    const pid_t pid = Spawn(commandLine, &actions);
    // The actions are needed only by the spawn call. On failure the destructors close both files.
    posix_spawn_file_actions_destroy(&actions);
    if (pid == 0) return 0;
    WaitOrReport(pid);
    return 1;
}
