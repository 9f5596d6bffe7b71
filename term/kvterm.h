// Kvterm, the console host: runs one interpreter library, or every interpreter a project
// lists, on the main thread with the process's standard streams and no window.
#pragma once

#include <string>

#include "services/kernel/language.h"

// Ids of the host's texts, which live in the services library's string table (English and
// Spanish).
enum KvtermStringId : unsigned {
    IDS_DUPLICATED_MODULE = KV_IDS_KVTERM_DUPLICATED_MODULE,
    IDS_NOT_FOUND = KV_IDS_KVTERM_NOT_FOUND,
    IDS_ENTRY_NOT_FOUND = KV_IDS_KVTERM_ENTRY_NOT_FOUND,
    IDS_COMMAND_LINE_ERROR = KV_IDS_KVTERM_COMMAND_LINE_ERROR,
    IDS_USE = KV_IDS_KVTERM_USE,
    IDS_USE_INTERPRETER = KV_IDS_KVTERM_USE_INTERPRETER,
    IDS_USE_PROJECT = KV_IDS_KVTERM_USE_PROJECT,
    IDS_FRAMEWORK_FAILED = KV_IDS_KVTERM_FRAMEWORK_FAILED,
};

// The text in the process's language (Spanish or English): the host picks no language of its
// own.
inline const char* KvtermString(KvtermStringId id) {
    return KvLoadString(id);
}
// The text with %1 replaced by the argument; used as it stands, never as a format.
inline std::string KvtermFormat(KvtermStringId id, const char* argument) {
    return KvFormatString(id, argument);
}

// Writes the usage (after the command-line error line when error is set) to standard output.
void PrintUsage(bool error);

// Loads the interpreter library named by path and runs it until it has finished. A library of
// the same file name already loaded in the process is refused.
void RunInterpreter(const char* path);

// Reads the project into KvProject, makes its folder the project folder and runs the
// interpreters it lists (Kvdesk/Interpreters), one after another.
void RunProject(const char* path);
