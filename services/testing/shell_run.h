// Runs a shell command for a test, with its standard error in its output.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace kvtest {

struct ShellRun {
    std::string output;
    int code;  // the exit code; -1 when it did not exit (or could not start)
};

inline ShellRun Shell(const std::string& command) {
    ShellRun run{{}, -1};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return run;
    std::array<char, 512> buffer;
    while (fgets(buffer.data(), int(buffer.size()), pipe) != nullptr) run.output += buffer.data();
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace kvtest
