// Kvterm, the console host: runs one interpreter library, or every interpreter a project
// lists, on the main thread with the process's standard streams and no window.
#pragma once

#include <string>

// Ids of the host's texts (English and Spanish).
enum KvtermStringId : unsigned {
    IDS_DUPLICATED_MODULE = 2,  // "Duplicated reading of module %1"
    IDS_NOT_FOUND = 3,          // "%1 not found"
    IDS_ENTRY_NOT_FOUND = 4,    // "KvdeskMainInterpreterLoop not found in %1"
    IDS_COMMAND_LINE_ERROR = 6,
    IDS_USE = 7,
    IDS_USE_INTERPRETER = 8,
    IDS_USE_PROJECT = 9,
    IDS_FRAMEWORK_FAILED = 10,
};

// The text in the process's language (Spanish or English).
const char* KvtermString(KvtermStringId id);
// The text with %1 replaced by the argument; used as it stands, never as a format.
std::string KvtermFormat(KvtermStringId id, const char* argument);

// Writes the usage (after the command-line error line when error is set) to standard output.
void PrintUsage(bool error);

// Loads the interpreter library named by path and runs it until it has finished. A library of
// the same file name already loaded in the process is refused.
void RunInterpreter(const char* path);

// Reads the project into KvProject, makes its folder the project folder and runs the
// interpreters it lists (Kvdesk/Interpreters), one after another.
void RunProject(const char* path);
