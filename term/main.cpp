// Kvterm: the console host. Its one argument is an interpreter library (.dll, or .so as
// libraries are named here) or a project (.kdp); whatever follows is left for the
// interpreter, which reads on through the same command-line cursor.
#include <exception>
#include <iostream>
#include <string>

#include "services/kernel/paths.h"
#include "term/kvterm.h"

namespace {

// The console program's framework: the command line is handed to the services library.
bool InitFramework(int argc, char** argv) {
    try {
        KvSetCommandLine(argc, argv);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

// A command line that names nothing to run: the usage, and a failure for the caller (a script
// must not take it for a run that went well).
int CommandLineError() {
    PrintUsage(true);
    return 2;
}

int RunCommandLine() {
    // Tokens are held in full, however long.
    std::string name, argument;
    switch (KvGetCmdArg(name, argument)) {
        case 0:
            PrintUsage(false);
            return 0;
        case 1: {
            // Help asked for as the first token (later ones belong to the interpreter).
            if (argument == "--help" || argument == "-h") {
                PrintUsage(false);
                return 0;
            }
            const std::string extension = LowerCase(detail::PathExtension(argument));
            if (extension == ".kdp")
                RunProject(argument.c_str());
            else if (extension == ".dll" || extension == ".so")
                RunInterpreter(argument.c_str());
            else
                return CommandLineError();
            return 0;
        }
        default:
            return CommandLineError();
    }
}

}  // namespace

void PrintUsage(bool error) {
    if (error) std::cout << KvtermString(IDS_COMMAND_LINE_ERROR) << std::endl;
    std::cout << KvtermString(IDS_USE) << std::endl;
    std::cout << KvtermString(IDS_USE_INTERPRETER) << std::endl;
    std::cout << KvtermString(IDS_USE_PROJECT) << std::endl;
}

int main(int argc, char** argv) {
    if (!InitFramework(argc, argv)) {
        std::cerr << KvtermString(IDS_FRAMEWORK_FAILED) << std::endl;
        return 1;
    }
    // Exit codes: 0 done (or the usage, asked for by no argument, --help or -h), 1 no framework, 2
    // a command-line error (after the usage) or a failure reported by an exception, 100 a
    // verification the user cancelled.
    try {
        return RunCommandLine();
    } catch (const std::exception& failure) {
        std::cout.flush();
        std::cerr << failure.what() << std::endl;
        return 2;
    } catch (...) {
        std::cout.flush();
        std::cerr << "Kvterm: unknown exception" << std::endl;
        return 2;
    }
}
