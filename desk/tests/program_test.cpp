// The Kvdesk program itself, run as a process.
#include <gtest/gtest.h>

#include <string>

#include "services/kernel/paths.h"
#include "services/testing/shell_run.h"

namespace {

using kvtest::Shell;
using kvtest::ShellRun;

// The path is KvProgramPath() with the file name appended directly, so that path must already end
// in a separator.
const std::string kProgram = std::string(KvProgramPath()) + "Kvdesk";

TEST(ProgramTest, WithoutADisplayItSaysHowToRunIt) {
    // env -u removes all three variables, so the program finds no display whatever the test's own
    // environment holds; it must exit with code 1 and print exactly one line of advice.
    const ShellRun run = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kProgram);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.output,
              "Kvdesk: no display (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM); run it under "
              "xvfb-run -a, or with QT_QPA_PLATFORM=offscreen\n");
}

TEST(ProgramTest, HelpPrintsTheUsageAndStartsNothing) {
    for (const char* option : {"--help", "-h"}) {
        // The display variables are removed here too, so the usage line and exit code 0 must come
        // without any display.
        const ShellRun run = Shell("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                   kProgram + " " + option);
        EXPECT_EQ(run.code, 0) << option;
        EXPECT_EQ(run.output,
                  "Usage: Kvdesk [project.kdp | interpreter.dll | file to open] [/PORT=port]\n")
            << option;
    }
}

TEST(ProgramTest, ItsClassesAreExported) {
    // nm -DC lists the dynamic symbol table with demangled names; finding both members there shows
    // they are exported.
    const ShellRun run = Shell("nm -DC " + kProgram);
    EXPECT_NE(run.output.find("CKvdeskApp::LoadInterpreter(char const*)"), std::string::npos);
    EXPECT_NE(run.output.find("CMainFrame::Send("), std::string::npos);
}

TEST(ProgramTest, AnInterpreterThatEndsEndsTheProgram) {
    // The example project's Morvel run posts WM_QUIT when it is over.
    const ShellRun run =
        Shell("cd " + std::string(KV_TEST_SOURCE_DIR) +
              "/../../examples && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$(mktemp "
              "-d) timeout 60 " +
              kProgram + " hello.kdp");
    EXPECT_EQ(run.code, 0) << run.output;
}

}  // namespace
