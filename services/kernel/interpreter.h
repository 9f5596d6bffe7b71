// What a host hands to an interpreter library: the library exports KvdeskMainInterpreterLoop
// (C linkage), which the host calls with a start record and which returns when the
// interpreter has finished. The record must outlive the call: the interpreter keeps it.
#pragma once

#include <cstdint>
#include <iosfwd>

class KvConsole;

struct KvInterpreterStartRecord {
    KvConsole* console;    // the interpreter's console window, or null (console host)
    std::ostream* output;  // the script's standard output
    std::istream* input;   // the script's standard input
    std::ostream* error;   // the script's error output
};

// The entry's shape is that of a thread procedure, so a host can start a thread on it.
typedef std::uint32_t (*KvInterpreterEntry)(KvInterpreterStartRecord* record);

// The name under which interpreter libraries export their entry.
inline constexpr const char KvInterpreterEntryName[] = "KvdeskMainInterpreterLoop";

// Loads the interpreter library at path (reusing a loaded module of the same file name) and
// stores its entry into entry; returns the module. A relative path is looked for in the
// project folder, beside the program, then beside libKvbase. Throws KvExcepNotFound when the
// library cannot be loaded and KvException when it has no entry.
void* KvLoadInterpreter(const char* path, KvInterpreterEntry& entry);

namespace detail {
// What both hosts do to get an interpreter: refuses a library whose file name is already
// loaded in the process ("Duplicated reading of module %1" with the file name as given), finds
// a relative path in the project folder, beside the program, then beside libKvbase, loads it
// (KvExcepNotFound
// "%1 not found" with the path) and looks up the entry (KvException "KvdeskMainInterpreterLoop
// not found in %1"; the library stays loaded).
KvInterpreterEntry OpenInterpreterLibrary(const char* path);
}  // namespace detail
