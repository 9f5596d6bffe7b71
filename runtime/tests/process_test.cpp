/*
 * Checks command-line splitting and the child-process helpers FNDSystemEx and FNDSystem. It covers
 * blank, quote and backslash rules, input and output files with truncate or append, standard error
 * sent to the output file, failures to open a file, and programs that cannot start. OpenFiles
 * counts the entries of /proc/self/fd, so each test compares the count before and after to show
 * the helpers leave no descriptor open.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/strings.h"
#include "services/kernel/exception.h"
#include "services/testing/temp_files.h"

namespace {

std::size_t OpenFiles() {
    // Every call counts the same way, so equal counts before and after a helper mean it left no
    // descriptor open.
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator()));
}

TEST(Process, CommandLinesSplitIntoArguments) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"cat  a\tb ", {"cat", "a", "b"}},
        {"", {}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\b", {"a\\b"}},
        {"a\\\"b", {"a\"b"}},           // 2n + 1 backslashes: n and a double quote
        {"\"a\\\\\" b", {"a\\", "b"}},  // 2n: n, and the quote closes
        {"a\\\\b", {"a\\\\b"}},         // not before a quote: as they are
    };
    for (const Case& c : cases) {
        // Blanks and tabs separate arguments; quotes group text and are removed, even in the
        // middle of a word.
        EXPECT_EQ(detail::SplitCommandLine(c.line), c.arguments) << c.line;
    }
}

TEST(Process, ChildrenRunWithTheirFiles) {
    kvtest::TempDir folder;
    const std::string in = folder / "in.txt", out = folder / "out.txt";
    kvtest::WriteAll(in, "hello\n");
    // Snapshot taken after the input file is written, so only descriptors left by the helpers
    // change the count.
    const std::size_t files = OpenFiles();

    // The fourth argument picks truncation (0) or appending (1); a nonzero answer means the child
    // started.
    EXPECT_NE(FNDSystemEx("cat", in.c_str(), out.c_str(), 0), 0);
    EXPECT_EQ(kvtest::ReadAll(out), "hello\n");
    EXPECT_NE(FNDSystemEx("cat", in.c_str(), out.c_str(), 1), 0);  // appended
    EXPECT_EQ(kvtest::ReadAll(out), "hello\nhello\n");
    // Standard error goes to the output file too; no shell reads the line, sh is the program.
    EXPECT_NE(FNDSystemEx("sh -c \"echo to error >&2\"", "", out.c_str(), 0), 0);
    EXPECT_EQ(kvtest::ReadAll(out), "to error\n");

    // Without an output file the child writes to the caller's standard output.
    const std::string captured = folder / "stdout.txt";
    // stdout is flushed first so buffered output is not written into the captured file. Descriptor
    // 1 is redirected because the child inherits the descriptor, not the C stream.
    fflush(stdout);
    const int saved = dup(1);
    const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 1);
    // Empty strings mean no input and no output file.
    const std::int32_t started = FNDSystemEx("echo \"to the caller\"", "", "", 0);
    // Restored before any check runs, so test output reaches the real standard output again.
    dup2(saved, 1);
    close(saved);
    close(file);
    EXPECT_NE(started, 0);
    EXPECT_EQ(kvtest::ReadAll(captured), "to the caller\n");

    EXPECT_EQ(OpenFiles(), files);
}

TEST(Process, FailuresToOpenOrStart) {
    kvtest::TempDir folder;
    const std::string in = folder / "in.txt", missing = folder / "missing.txt";
    kvtest::WriteAll(in, "x");
    const std::size_t files = OpenFiles();
    try {
        // A missing input file throws with its path in the message; ADD_FAILURE runs only if
        // nothing was thrown.
        FNDSystemEx("cat", missing.c_str(), "", 0);
        ADD_FAILURE() << "started";
    } catch (const KvException& e) {
        EXPECT_EQ(e.what(), "Error opening file " + missing);
    }
    // The output's folder does not exist, so opening fails even though the input opened.
    const std::string badOut = folder / "no/out.txt";
    try {
        FNDSystemEx("cat", in.c_str(), badOut.c_str(), 0);
        ADD_FAILURE() << "started";
    } catch (const KvException& e) {
        EXPECT_EQ(e.what(), "Error opening file " + badOut);
    }
    EXPECT_EQ(OpenFiles(), files);  // the input file was closed again

    // A program that cannot be started answers 0.
    EXPECT_EQ(FNDSystemEx("morvel-no-such-program", in.c_str(), "", 0), 0);
    EXPECT_EQ(FNDSystem("morvel-no-such-program", 1), 0);
    // An empty command also answers 0.
    EXPECT_EQ(FNDSystem("", 1), 0);
    EXPECT_EQ(OpenFiles(), files);
}

TEST(Process, SystemWaitsWhenAsked) {
    kvtest::TempDir folder;
    const std::string made = folder / "made";
    // With 1 the call waits, so the file already exists when it returns; with 0 the call only has
    // to start the child.
    EXPECT_NE(FNDSystem(("touch \"" + made + "\"").c_str(), 1), 0);
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_NE(FNDSystem("true", 0), 0);
}

}  // namespace
