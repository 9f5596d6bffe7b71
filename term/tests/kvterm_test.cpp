// Kvterm as a user meets it: the built program run with arguments, its output and exit code
// checked. The tests run in bin, beside Kvterm and the fixture interpreters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/kernel/attrib.h"
#include "services/testing/temp_files.h"

// Each test launches the built Kvterm through RunKvterm, which rebuilds the environment, opens the
// child's three standard streams on files in a fresh temporary folder, spawns the program, waits
// for it, and returns its output, errors and exit code as an Outcome. Projects are written with
// KvAttribFile, listing interpreters under Kvdesk/Interpreters with keys 0, 1, and so on. Case
// tables then compare full or partial output against expected text. Bare names such as "Kvterm",
// "hello.mvd" and "libKvtermEchoB.so" are resolved against the current folder, and tests with
// dumps take their folders from the KV_TEST_SOURCE_DIR and MORVEL_TEST_DUMPS macros.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Result of one run; code keeps -1 only when the spawn itself failed, otherwise it is the exit
// status or 128 plus the killing signal.
struct Outcome {
    std::string out;
    std::string err;
    int code = -1;
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty string rather than
// an error.
std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

using kvtest::TempDir;

fs::path Folder(const TempDir& dir) {
    return dir.Path();
}

// Runs bin/Kvterm with the arguments, the input text on its standard input and the given
// language, in the folder cwd (bin when empty), with extra environment entries.
Outcome RunKvterm(const std::vector<std::string>& args, const std::string& input = "",
                  const char* language = "C", const fs::path& cwd = {},
                  const std::vector<std::string>& extraEnv = {}) {
    // This folder holds the in, out and err files and also serves as the config home, and it lives
    // until the function returns, so the files can still be read after the child ends.
    TempDir io;
    const fs::path in = Folder(io) / "in", out = Folder(io) / "out", err = Folder(io) / "err";
    std::ofstream(in, std::ios::binary) << input;

    // Made absolute before any change of folder, so the same bin Kvterm is spawned even when cwd
    // points elsewhere.
    const fs::path program = fs::absolute("Kvterm");
    std::vector<std::string> argStrings{program.string()};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into argStrings' buffers, so argStrings must not be changed after
    // this loop.
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The language comes from the locale alone: no settings file of the user's applies.
    std::vector<std::string> envStrings;
    // rfind(prefix, 0) == 0 is a starts-with test, and the goto drops the entry. For example,
    // "LC_ALL=en_US.UTF-8" is dropped while "LC_CTYPE=..." is kept.
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        for (const char* drop :
             {"LANG=", "LC_ALL=", "LC_MESSAGES=", "LANGUAGE=", "XDG_CONFIG_HOME="})
            if (entry.rfind(drop, 0) == 0) goto skip;
        envStrings.push_back(entry);
    skip:;
    }
    // LANG is now the only locale variable left, so a value such as "es_ES.UTF-8" alone picks the
    // message language.
    envStrings.push_back(std::string("LANG=") + language);
    // Points the config home at the run's own empty folder.
    envStrings.push_back("XDG_CONFIG_HOME=" + Folder(io).string());
    // Extra entries come last. An LD_LIBRARY_PATH passed here reaches the child.
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    // stdout and stderr are truncated, so each run's files start empty.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The child starts in the parent's current folder. The parent switches to cwd for the spawn
    // and returns to here right after.
    const fs::path here = fs::current_path();
    if (!cwd.empty()) fs::current_path(cwd);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    fs::current_path(here);
    posix_spawn_file_actions_destroy(&actions);

    Outcome run;
    // On spawn failure the exit code stays -1 and the reason goes in err, so every expectation
    // then fails visibly.
    if (spawned != 0) {
        run.err = std::string("posix_spawn: ") + std::strerror(spawned);
        return run;
    }
    int status = 0;
    // The output files are read only after the child has ended, so they are complete.
    waitpid(pid, &status, 0);
    // A death by signal is reported as 128 plus the signal number, so SIGSEGV (11) reads as 139
    // and never matches an expected 0 or 2.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    return run;
}

// The exact usage text Kvterm prints on standard output. commandLineError puts its own line in
// front of it.
const std::string usage = "Use of Kvterm:\n   Kvterm Interpreter.dll ...\nKvterm project.kdp\n";
const std::string commandLineError = "Error in command line\n" + usage;

// The first line each echo fixture prints, naming the streams it was handed.
std::string EchoStart(const char* name) {
    return std::string(name) +
           ": start record {console null, output stdout, input stdin, error stderr}\n";
}

// A project listing these interpreter paths, in this order.
void WriteProject(const fs::path& path, const std::vector<std::string>& interpreters) {
    // Builds a project in memory; only Write puts it on disk.
    KvAttribFile project("", nullptr);
    KvAttribTree& list = project.Get("Kvdesk/Interpreters");
    list.First();  // an empty list stays a tree
    for (std::size_t i = 0; i < interpreters.size(); ++i)
        list.Get(std::to_string(i).c_str()).Set(interpreters[i].c_str());
    project.Write(path.c_str());
}

}  // namespace

// Help, and the lack of any argument, give usage with exit 0. Each rejected first token gives the
// error plus usage with exit 2. Standard error stays empty in every case.
TEST(Kvterm, UsageAndCommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int code = 2;
    } cases[] = {
        {{}, usage, 0},
        {{"--help"}, usage, 0},
        {{"-h"}, usage, 0},
        {{"--help", "notes.txt"}, usage, 0},
        // After the interpreter, -h is the interpreter's.
        {{"libKvtermEchoA.so", "-h"}, EchoStart("EchoA") + "EchoA: argument -h\nEchoA: end\n", 0},
        {{"/x"}, commandLineError},
        {{"/PORT=720"}, commandLineError},
        {{"notes.txt"}, commandLineError},
        {{"noextension"}, commandLineError},
        {{"dir.d/noextension"}, commandLineError},
        {{"notes.txt", "libKvtermEchoA.so"}, commandLineError},  // only the first token counts
    };
    // A case is labelled by its first argument, or "(none)" for an empty line.
    for (const Case& c : cases) {
        const Outcome run = RunKvterm(c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(run.out, c.out) << label;
        EXPECT_EQ(run.err, "") << label;
        EXPECT_EQ(run.code, c.code) << label;
    }
}

// In a Spanish locale, both the usage text on stdout and the not-found message on stderr are
// translated.
TEST(Kvterm, SpeaksSpanishInASpanishLocale) {
    const Outcome run = RunKvterm({"/x"}, "", "es_ES.UTF-8");
    EXPECT_EQ(run.out,
              "Error en la linea de commandos\nUso de Kvterm:\n   Kvterm Interpreter.dll ...\n"
              "Kvterm project.kdp\n");
    const Outcome missing = RunKvterm({"missing.dll"}, "", "es_ES.UTF-8");
    EXPECT_EQ(missing.err, "missing.dll no encontrado\n");
}

// The echo fixture prints options without their slash and arguments as they are. "two words" is
// one argv entry and arrives as one argument.
TEST(Kvterm, RunsAnInterpreterWithTheStandardStreamsAndTheRestOfTheLine) {
    const Outcome run =
        RunKvterm({"libKvtermEchoA.so", "boot.mvd", "/PORT=720", "/v", "two words"});
    EXPECT_EQ(run.out, EchoStart("EchoA") +
                           "EchoA: argument boot.mvd\n"
                           "EchoA: option PORT=720\n"
                           "EchoA: option v\n"
                           "EchoA: argument two words\n"
                           "EchoA: end\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.code, 0);

    // EchoB's "read" echoes a line taken from the text on standard input.
    const Outcome reading = RunKvterm({"libKvtermEchoB.so", "read"}, "hello there\n");
    EXPECT_EQ(reading.out, EchoStart("EchoB") + "EchoB: read hello there\nEchoB: end\n");
}

// A .dll name, in either case, and a relative path through a folder all reach the same EchoA
// library.
TEST(Kvterm, DllNamesAndCapitalExtensionsAreAccepted) {
    for (const char* name : {"KvtermEchoA.dll", "KvtermEchoA.DLL", "../bin/libKvtermEchoA.so"}) {
        const Outcome run = RunKvterm({name});
        EXPECT_EQ(run.out, EchoStart("EchoA") + "EchoA: end\n") << name;
        EXPECT_EQ(run.code, 0) << name;
    }
    // The extension is lower-cased to be recognised, but the file is named as it is written.
    const Outcome run = RunKvterm({"libKvtermEchoA.SO"});
    EXPECT_EQ(run.err, "libKvtermEchoA.SO not found\n");
    EXPECT_EQ(run.code, 2);
}

// Every failure exits 2. Only the "fail" case prints the start line first, because the interpreter
// was loaded and ran.
TEST(Kvterm, InterpreterFailuresGoToStandardError) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err;
    } cases[] = {
        {{"libKvtermNoEntry.so"},
         "",
         "KvdeskMainInterpreterLoop not found in libKvtermNoEntry.so\n"},
        {{"KvtermNoEntry.dll"}, "", "KvdeskMainInterpreterLoop not found in KvtermNoEntry.dll\n"},
        {{"missing.dll"}, "", "missing.dll not found\n"},
        {{"no/such/folder/libKvtermEchoA.so"}, "", "no/such/folder/libKvtermEchoA.so not found\n"},
        {{"libKvtermEchoA.so", "fail"}, EchoStart("EchoA"), "EchoA: asked to fail\n"},
        {{"libKvbase.so"}, "", "Duplicated reading of module libKvbase.so\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = RunKvterm(c.args);
        EXPECT_EQ(run.out, c.out) << c.args[0];
        EXPECT_EQ(run.err, c.err) << c.args[0];
        EXPECT_EQ(run.code, 2) << c.args[0];
    }
}

// The file is 200 bytes of 'x', so the loader rejects it. Its reason follows "not found: path: "
// and is expected to say "invalid ELF header".
TEST(Kvterm, AFileThatIsNotALibraryIsNamedWithTheLoadersReason) {
    TempDir dir;
    const fs::path file = Folder(dir) / "libKvtermText.so";
    std::ofstream(file) << std::string(200, 'x');  // long enough to be read as a header
    const Outcome run = RunKvterm({file.string()});
    const std::string said = file.string() + " not found: " + file.string() + ": ";
    EXPECT_EQ(run.err.substr(0, said.size()), said);
    EXPECT_NE(run.err.find("invalid ELF header"), std::string::npos) << run.err;
    EXPECT_EQ(run.code, 2);
}

// The copy sits only in a folder named by LD_LIBRARY_PATH, and it is still not found, so a bare
// name is not resolved through the loader's search path.
TEST(Kvterm, ABareNameIsNotTakenFromTheLoaderSearchPath) {
    TempDir dir;
    fs::copy_file("libKvtermEchoB.so", Folder(dir) / "libKvtermOnPath.so");
    const Outcome run =
        RunKvterm({"libKvtermOnPath.so"}, "", "C", {}, {"LD_LIBRARY_PATH=" + Folder(dir).string()});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "libKvtermOnPath.so not found\n");
    EXPECT_EQ(run.code, 2);
}

TEST(Kvterm, LongArgumentsAreHeldInFull) {
    TempDir dir;
    // A folder path well past 255 characters, holding a copy of an interpreter.
    fs::path deep = Folder(dir);
    // Eight levels of 40 characters plus separators add 328 characters, so the path passes 300
    // before the temporary folder and file name are even counted.
    for (int i = 0; i < 8; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    fs::copy_file("libKvtermEchoB.so", deep / "libKvtermEchoB.so");
    const std::string path = (deep / "libKvtermEchoB.so").string();
    ASSERT_GT(path.size(), 300u);

    // The 400-character argument must reach the interpreter whole.
    const Outcome run = RunKvterm({path, std::string(400, 'z')});
    EXPECT_EQ(run.out,
              EchoStart("EchoB") + "EchoB: argument " + std::string(400, 'z') + "\nEchoB: end\n");
    EXPECT_EQ(run.code, 0);

    // A missing one: the message is cut to the exception's 255 characters, nothing overflows.
    const std::string missing = std::string(600, 'm') + ".dll";
    const Outcome failed = RunKvterm({missing});
    // The 604-character name fills the 255-character message, so only 'm's remain and the " not
    // found" suffix is cut off.
    EXPECT_EQ(failed.err, std::string(255, 'm') + "\n");
    EXPECT_EQ(failed.code, 2);
}

TEST(Kvterm, AQuotedPathWithBlanksIsOneArgument) {
    TempDir dir;
    fs::create_directories(Folder(dir) / "Program Files");
    fs::copy_file("libKvtermEchoB.so", Folder(dir) / "Program Files" / "libKvtermEchoB.so");
    // The path holds a blank. Passed as one argv entry, it reaches the loader in one piece.
    const Outcome run = RunKvterm({(Folder(dir) / "Program Files" / "libKvtermEchoB.so").string()});
    EXPECT_EQ(run.out, EchoStart("EchoB") + "EchoB: end\n");
    EXPECT_EQ(run.code, 0);
}

TEST(Kvterm, ProjectRunsItsInterpretersInOrder) {
    TempDir dir;
    const fs::path project = Folder(dir) / "two.kdp";
    // The second entry uses a .dll name, which the test expects to resolve as EchoB.
    WriteProject(project, {"libKvtermEchoA.so", "KvtermEchoB.dll"});
    const Outcome run = RunKvterm({project.string(), "left.mvd"});
    // The first interpreter takes the rest of the line; the second finds nothing left.
    EXPECT_EQ(run.out, EchoStart("EchoA") + "EchoA: argument left.mvd\nEchoA: end\n" +
                           EchoStart("EchoB") + "EchoB: end\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.code, 0);
}

TEST(Kvterm, ProjectListingALibraryTwiceStopsAtTheSecond) {
    TempDir dir;
    const fs::path project = Folder(dir) / "twice.kdp";
    // KvtermEchoA.dll and libKvtermEchoA.so count as the same module. The run stops at the second
    // entry with exit 2, so EchoB never starts.
    WriteProject(project, {"libKvtermEchoA.so", "KvtermEchoA.dll", "libKvtermEchoB.so"});
    const Outcome run = RunKvterm({project.string()});
    EXPECT_EQ(run.out, EchoStart("EchoA") + "EchoA: end\n");
    EXPECT_EQ(run.err, "Duplicated reading of module KvtermEchoA.dll\n");
    EXPECT_EQ(run.code, 2);
}

TEST(Kvterm, ProjectFolderIsSearchedBeforeTheProgramFolder) {
    TempDir dir;
    // A copy of EchoA under EchoB's name in the project's folder wins over bin's EchoB.
    fs::copy_file("libKvtermEchoA.so", Folder(dir) / "libKvtermEchoB.so");
    WriteProject(Folder(dir) / "local.kdp", {"libKvtermEchoB.so"});
    // The project is named bare and run in dir. The copy of EchoA there answers to EchoB's name,
    // and its EchoA output shows that the project's folder was searched first.
    const Outcome run = RunKvterm({"local.kdp"}, "", "C", Folder(dir));  // a bare file name
    EXPECT_EQ(run.out, EchoStart("EchoA") + "EchoA: end\n");
    EXPECT_EQ(run.code, 0);
}

TEST(Kvterm, ProjectsWithoutInterpretersAndBadProjects) {
    TempDir dir;
    KvAttribFile empty("", nullptr);
    empty.Get("Kvdesk/Left").Set(10);
    empty.Write((Folder(dir) / "empty.kdp").c_str());
    // empty.kdp has Kvdesk attributes but no Interpreters list, and none.kdp has an empty one.
    // Both run nothing, print nothing and exit 0.
    WriteProject(Folder(dir) / "none.kdp", {});
    for (const char* name : {"empty.kdp", "none.kdp"}) {
        const Outcome run = RunKvterm({(Folder(dir) / name).string()});
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err, "") << name;
        EXPECT_EQ(run.code, 0) << name;
    }

    // Plain text is rejected by the attribute reader, whose message begins the error output.
    std::ofstream(Folder(dir) / "text.kdp") << "not a project at all, but long enough to read";
    const Outcome bad = RunKvterm({(Folder(dir) / "text.kdp").string()});
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.rfind("KvAttribFile::Read: ", 0), 0u) << bad.err;
    EXPECT_EQ(bad.code, 2);

    // A project that cannot be read fails with some message and exit 2. The wording is not
    // checked.
    const Outcome missing = RunKvterm({(Folder(dir) / "missing.KDP").string()});
    EXPECT_NE(missing.err, "");
    EXPECT_EQ(missing.code, 2);
}

// The first line the Morvel interpreter prints on standard output.
const std::string banner = "Morvel version 1.8 (i486 script code in the Unicorn emulator)\n";

TEST(Kvterm, ExampleProjectRunsTheInterpreter) {
    // The example project lives beside the sources, two folders up from KV_TEST_SOURCE_DIR.
    const fs::path example = fs::path(KV_TEST_SOURCE_DIR) / "../../examples/hello.kdp";
    const Outcome run = RunKvterm({example.string()});
    EXPECT_EQ(run.out, banner + "Load memory dump hello.mvd Ok\nHello from Morvel\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.code, 0);
}

TEST(Kvterm, InterpreterRunsEndAsTheirDumpsSay) {
    const std::string dumps = MORVEL_TEST_DUMPS;
    struct Case {
        const char* dump;
        std::string err;  // the end of standard error
        int code;
    } cases[] = {
        // No start closure: the message, and the process ends with 2.
        {"nostart.mvd", dumps + "/nostart.mvd is an object file, but it hasn't entry point.\n", 2},
        // Exit ends the process at once with 0: nothing after it runs.
        {"exit.mvd", "", 0},
        // No script handler takes the exception: its box, then the host's report, exit code 2.
        // The script's text is the message as it stands, never a format.
        {"throw.mvd", "100% %s %n sure\n", 2},
    };
    for (const Case& c : cases) {
        const std::string dump = dumps + "/" + c.dump;
        const Outcome run = RunKvterm({"Morvel.dll", dump});
        EXPECT_EQ(run.out, banner + "Load memory dump " + dump + " Ok\n") << c.dump;
        // Only the end of stderr is compared, since more text may come before it. The assert keeps
        // the size subtraction from wrapping, which would make substr throw. For exit.mvd the
        // expected tail is empty, so only the output and code are checked.
        ASSERT_GE(run.err.size(), c.err.size()) << c.dump;
        EXPECT_EQ(run.err.substr(run.err.size() - c.err.size()), c.err) << c.dump;
        EXPECT_EQ(run.code, c.code) << c.dump;
    }
    // A second run of throw.mvd checks that the exception box marker appears anywhere in stderr.
    const Outcome thrown = RunKvterm({"Morvel.dll", dumps + "/throw.mvd"});
    EXPECT_NE(thrown.err.find("[KvExcepBox Error]"), std::string::npos) << thrown.err;
}

// Damaged dumps hand natives addresses of nothing the script owns: the natives raise the
// machine's access violation, the run ends with its message, and the host stays alive.
TEST(Kvterm, DamagedDumpsEndTheirRunWithAFault) {
    const std::string dumps = MORVEL_TEST_DUMPS;
    for (const char* dump : {"bad_print_text.mvd", "bad_print_stream.mvd", "bad_throw_text.mvd",
                             "bad_handler_record.mvd"}) {
        const std::string path = dumps + "/" + dump;
        // Each damaged dump loads correctly and then faults. The exit code stays 0, and the exit
        // message is expected in Spanish even under LANG=C.
        const Outcome run = RunKvterm({"Morvel.dll", path});
        EXPECT_EQ(run.out, banner + "Load memory dump " + path + " Ok\n") << dump;
        EXPECT_NE(run.err.find("EXCEPTION_ACCESS_VIOLATION"), std::string::npos) << dump;
        EXPECT_NE(run.err.find("Salida de Morvel por excepción Morvel"), std::string::npos) << dump;
        EXPECT_EQ(run.code, 0) << dump;
    }
}

TEST(Kvterm, InterpreterChoosesItsDumpFromTheProjectAndTheCommandLine) {
    TempDir dir;
    // Both files are copies of hello.mvd, so only the name in the load line shows which one was
    // chosen.
    fs::copy_file("hello.mvd", Folder(dir) / "B.MVD");
    fs::copy_file("hello.mvd", Folder(dir) / "a.mvd");
    KvAttribFile project("", nullptr);
    project.Get("Kvdesk/Interpreters").Get("0").Set("Morvel.dll");
    project.Get("Morvel/DumpFile").Set("a.mvd");
    project.Write((Folder(dir) / "p.kdp").c_str());

    // The first positional argument whose last extension is .mvd, in any case, wins.
    const Outcome run =
        RunKvterm({"p.kdp", "/v", "x.mvd.bak", "B.MVD", "a.mvd"}, "", "C", Folder(dir));
    EXPECT_EQ(run.out, banner + "Load memory dump B.MVD Ok\nHello from Morvel\n");
    EXPECT_EQ(run.code, 0);
    // Without one, the project's.
    const Outcome attribute = RunKvterm({"p.kdp", "x.mvd.bak"}, "", "C", Folder(dir));
    EXPECT_EQ(attribute.out, banner + "Load memory dump a.mvd Ok\nHello from Morvel\n");

    // Nothing at all (no dialog without a display server): Morvel.MVD, which is not there.
    const Outcome none = RunKvterm({"Morvel.dll"}, "", "C", Folder(dir));
    EXPECT_EQ(none.out, banner + "Load memory dump Morvel.MVD");
    EXPECT_NE(none.err.find("Error opening the file \"Morvel.MVD\""), std::string::npos)
        << none.err;
    EXPECT_EQ(none.code, 2);
}
