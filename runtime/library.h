// The natives that belong to no other part of the runtime: exception texts, time values, C
// strings and paths, help, extension libraries, the inspection wait, the search for code to
// rebuild, the C-to-script call `MvlFun` and its test.
//
// Texts a native makes are counted blocks of the low arena, owned by the caller (as the string
// natives' are). Time values are counted low blocks of 8 bytes holding an unsigned 64-bit count;
// file times count 100 ns units since 1 January 1601.
#pragma once

#include <cstdint>
#include <exception>

#include "runtime/cell.h"
#include "services/kernel/exception.h"

char* CPPKvExceptionWhat(const KvException* exception);
// "exception class" when what() gives null.
char* CPPExceptionWhat(const std::exception* exception);

std::uint64_t* MvlAddTime(const std::uint64_t* a, const std::uint64_t* b);
std::uint64_t* MvlSubTime(const std::uint64_t* a, const std::uint64_t* b);
// The sign of a - b read as a signed 64-bit number.
std::int32_t MvlCMPTime(const std::uint64_t* a, const std::uint64_t* b);
// (a - b) in seconds.
double MvlSubFileTime(const std::uint64_t* a, const std::uint64_t* b);
// a + seconds; a result below 0 gives 0, one past the 64-bit range the largest count.
std::uint64_t* MvlAddFileTimeReal(const std::uint64_t* a, double seconds);
// The file's creation (birth time where the file system keeps one, else last write), last
// access and last write times into the outputs that are not null; answers 1. KvException
// "Error Opening File %s" / "Error Accessing file time %s".
std::int32_t MvlFileTime(const char* name, std::uint64_t* creation, std::uint64_t* access,
                         std::uint64_t* write);
void MvlSleep(double seconds);

char* MvlGetCString(const char* text);
char* MvlGetCStringArray(const char* block, std::uint32_t offset);
char* MvlGetCStringBlk(const char* block, std::uint32_t offset);
char* MvlGetCommandLine();
// The current folder with a '/' appended unless it ends in '/', '\' or ':'.
char* MvlGetCWD();
char* MvlProgramPath();
char* MvlProjectPath();

// Opens the help (Kavrion.html beside the program) in the desktop's browser; answers 1, or
// shows that no help is installed and answers 0.
std::int32_t MvlHelp(const char* keyword);
// Loads an extension library through the module loader ("X", "X.dll" and "libX.so" name the
// same file); its static initialisation registers its natives (`MvlNativeEntry`) and values.
// Answers the module's number (the same number for the same module). KvExcepNotFound
// "No se ha encontrado la librería %s".
std::uint32_t MvlLoadLibrary(const char* name);
// Waits until the inspection semaphore "/INSPECCION_PALET" is posted, then takes every other
// post it holds; answers 1. Without the semaphore: the box "Evento no creado", answers 0.
std::int32_t MvlWaitInspection();
[[noreturn]] void MvlThrowKvException(const char* text);

// The first code-bearing node in heap order whose information node (a System$SelectCodeInf or
// System$TypeCoercionInf) holds a version below v, or FNDNil.
FNDCell MvlFindRebuildCode(std::int32_t v);
// Stores such nodes into the vector's elements in heap order until it is full; answers how many.
std::int32_t MvlFindRebuildCodes(std::int32_t v, FNDCell vector);

// Calls the closure in MvlCInterfaceClosure with the texts a, b, c and answers word 2 of the
// node it answers (the address of a callable function made for the script function a).
extern "C" void* MvlFun(const char* a, const char* b, const char* c);
// The C interface test: asks for the function "Pru" (int -> int) and calls it with 25.
void Test();
