// CTRL-Break and the translation of exceptions into script exceptions.
//
// Exceptions reach script handlers the way compiled code expects on its original system:
// FS:[0] of the engine's thread block heads a chain of registration records {next, handler}
// that compiled code keeps in its frames. When a native called from guest code throws (the
// engine catches it at the native's trampoline; its code is 0xE06D7363 and its record carries
// the thrown object) or guest code faults (the code of the fault), the dispatcher lays out an
// exception record and a processor context in the i386 layouts on the guest stack and offers
// them to each handler of the chain, newest first: a handler answers 0 to resume with the
// context (as it may have changed it) or 1 to search on. A record in the frames of an outer
// run is reached after the host frames in between are unwound (the exception leaves the
// inner run and is dispatched again at the native that started it). Without a taker the
// exception leaves the run to the host.
//
// `MvlExceptionHandler` is the handler compiled code installs: it turns the exception into a
// script exception node (two words: the tag of the script type that stands for the exception's
// class, the address of a copy of the exception object in a counted low block) and enters the
// script's throw routines `MvlThrowCPPExceptions` / `MvlThrowMvlExceptions` by redirecting the
// guest.
//
// CTRL-Break: a console's stop function (`MvlCtrlBreak`, any thread) asks the interpreter's
// engine to break; the engine's break handler redirects the guest into the script's
// `FNDCTRLBreak`, but only while compiled script code (or a native it called) runs there:
// otherwise the request stays pending until it does.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <typeinfo>

#include "runtime/cell.h"

class MvlEngine;

// The interpreter thread, as far as CTRL-Break is concerned: the engine that runs the script
// system of an interpreter with a console (null otherwise). Suspending it, reading and writing
// its context and resuming it are the engine's break request and break handler.
extern std::atomic<MvlEngine*> MvlInterpreterThread;

// Set to 1 when a break redirects the interpreter; only the script clears it (a registered
// variable of the low arena).
extern std::uint32_t& MvlWaitingToStop;

// One native exception class and the script type that stands for it. The records form a list,
// most derived classes first, made when the library loads.
class MvlCPPToMvlExceptionTranslation {
public:
    // The record of exactly this class, its tag looked up on first use (by the script type's
    // name, ignoring case). Null when the class has no record, or when the dump lacks its
    // script type (a message names the type on MvlStdOutput, every time).
    static MvlCPPToMvlExceptionTranslation* Find(const std::type_info& type);
    // The list's head.
    static MvlCPPToMvlExceptionTranslation* First();

    MvlCPPToMvlExceptionTranslation* Next = nullptr;
    const std::type_info* Type = nullptr;
    const char* ScriptTypeName = nullptr;
    FNDCell Tag = 0;
    std::uint32_t Size = 0;  // bytes of an object of the class
    // True when the exception is of this class or derives from it.
    bool (*Matches)(const std::exception_ptr& exception) = nullptr;
    // Copies the exception, as an object of this class, into a new counted low block.
    void* (*Copy)(const std::exception_ptr& exception) = nullptr;
};

// The script exception node of a native exception (exception record at a guest address): the
// first class of the thrown object, most derived first, that has a usable record; FNDNil when
// none has.
FNDCell MvlTranslateCPPException(std::uint32_t record);

// The structured-exception handler of compiled code: 0 continue execution, 1 continue search.
std::uint32_t MvlExceptionHandler(std::uint32_t record, std::uint32_t frame, std::uint32_t context,
                                  std::uint32_t dispatcherContext);

// The console's stop function: 1 when the stop is under way, 0 when the interpreter cannot be
// stopped (none runs with a console).
int MvlCtrlBreak();

// Layout of the i386 records the handlers receive.
namespace MvlContextOffset {
constexpr std::uint32_t Edi = 0x9C, Esi = 0xA0, Ebx = 0xA4, Edx = 0xA8, Ecx = 0xAC, Eax = 0xB0,
                        Ebp = 0xB4, Eip = 0xB8, EFlags = 0xC0, Esp = 0xC4, Size = 0x2CC;
}
constexpr std::uint32_t MvlCppExceptionCode = 0xE06D7363;
constexpr std::uint32_t MvlUnwinding = 2;  // exception-record flag: the stack is unwound

namespace detail {
// Ends a run with a console (`Exit`, a dump without a start closure): caught by the entry, never
// offered to script handlers. Not a std::exception, so nothing on the way takes it for a failure.
struct RunEnded {};

// The word behind MvlWaitingToStop (registration asks for it during static initialisation).
std::uint32_t* WaitingToStopWord();

// Sets MvlInterpreterThread (null: no interpreter with a console), with the exception dispatch
// installed on the engine.
void SetInterpreterEngine(MvlEngine* engine);
// Makes the engine dispatch native exceptions and faults to the guest's handler chain and
// take breaks as CTRL-Break (once per engine).
void InstallExceptionDispatch(MvlEngine& engine);
}  // namespace detail
