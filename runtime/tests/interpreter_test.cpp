// The interpreter's entry with a console: a run that ends (Exit, no start closure, a dump that
// cannot be read) ends only the run, and the entry returns. Each case runs in a child process: a
// dump defines its names once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "runtime/interpreter.h"
#include "services/kernel/console.h"
#include "services/kernel/memory.h"
#include "services/kernel/paths.h"

namespace {

// Runs the entry with a (closed) console over the dump and ends the process with 7 when it
// returns.
[[noreturn]] void RunWithConsole(const char* dump) {
    static KvConsole console;
    static KvInterpreterStartRecord record{&console, &std::cerr, &std::cin, &std::cerr};
    const std::string path = std::string(MORVEL_TEST_DUMPS) + "/" + dump;
    const char* argv[] = {"MorvelTests", path.c_str()};
    KvSetCommandLine(2, argv);
    KvdeskMainInterpreterLoop(&record);
    std::cerr << (KvGetGCFunction() != nullptr ? "collector installed" : "no collector");
    std::exit(7);
}

TEST(InterpreterDeathTest, WithAConsoleARunEndsAndTheEntryReturns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No start closure: the message stays, the run ends before the collector is installed.
    EXPECT_EXIT(RunWithConsole("nostart.mvd"), testing::ExitedWithCode(7),
                "nostart.mvd Ok\n.*nostart.mvd is an object file, but it hasn't entry point.\n"
                "no collector");
    // Exit ends the run at once: nothing after it is printed.
    EXPECT_EXIT(
        RunWithConsole("exit.mvd"), testing::ExitedWithCode(7),
        "^Morvel version 1.8[^\n]*\nLoad memory dump [^\n]*exit.mvd Ok\ncollector installed$");
    // A dump that cannot be read: the box, the reason on the console, and the entry returns
    // (on a host's own thread the failure would otherwise end the host).
    EXPECT_EXIT(RunWithConsole("missing.mvd"), testing::ExitedWithCode(7),
                "Load memory dump [^\n]*missing.mvd\\[KvExcepBox Error\\]\n.*"
                "Error opening the file \"[^\n]*missing.mvd\"\n.*"
                "\nError opening the file \"[^\n]*missing.mvd\"\nno collector$");
}

}  // namespace
