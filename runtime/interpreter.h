// The interpreter's entry: a host (Kvterm, Kvdesk) loads libMorvel, looks up the exported
// `KvdeskMainInterpreterLoop` and calls it with a start record; that call is one whole run.
// The entry binds the runtime's standard streams to the host's, arranges for CTRL-Break when
// the host gives a console, chooses and reads a memory dump, installs the collector and runs
// the dump's start closure (the script system) through its entry routine `FNDCFNDAMCall`.
//
// A run ends when the start closure returns; when the script calls `Exit` (with a console the
// run ends and the entry returns 0, without one the process ends with 0); when the dump has no
// start closure (with a console the run ends, without one the process ends with 2); or by an
// exception that leaves the entry after its box.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/cell.h"
#include "services/kernel/interpreter.h"

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record);

// The start-up sequence: banner, machine, dump choice and read, collector, start closure.
void MvlStartUp();

// Runs a script closure from native code: `FNDCFNDAMCall` with the closure in EAX. A non-zero
// status (a script exception escaped the closure) flushes the output and shows "Salida de
// Morvel por excepción Morvel". Answers FNDAcum.
FNDCell MvlRunClosure(FNDCell closure);

// Ends the run at once (see above).
[[noreturn]] void Exit();

// The file-open dialog of a bound display server: answers the picked file, or false when the
// user cancelled. Kvdesk sets it; while it is null the dialog counts as cancelled. Its name is
// plain (C linkage), so that a host that loads the library can find it by that name.
extern "C" bool (*MvlOpenDumpDialog)(std::string& file);

namespace detail {
// Steps of the start-up that choose the dump: the project's "Morvel/DumpFile", replaced by the
// first remaining positional argument whose last extension is .mvd (any case), else the dialog,
// else "Morvel.MVD"; the choice is stored back into the project.
std::string ChooseDumpPath();
}  // namespace detail
