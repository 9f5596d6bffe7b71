// Loading modules by the system's own module names. A module named "X" or "X.dll" is the file
// libX.so; a name ending in ".so" is a file name already. The program itself answers to its
// own file name, with or without ".exe".
#pragma once

#include <string>
#include <string_view>

namespace detail {

// The file that holds the module, folder kept: "Qelk" and "Qelk.dll" give "libQelk.so",
// "a/Morvel.dll" gives "a/libMorvel.so".
std::string ModuleFileName(const std::string& module);

// The handle of the module (dlopen), loading it when it is not loaded yet: a module already
// loaded under that file name, else the file beside the program, in the project's folder,
// then on the library path. Null when it cannot be loaded; the reason goes to *error when
// given. A module once loaded stays loaded.
void* LoadModule(const std::string& module, std::string* error = nullptr);

// The running program's own module.
void* ProgramModule();

// The address of an exported symbol, or null.
void* ModuleSymbol(void* module, const char* symbol);

// Interpreter hosts decide themselves where a library comes from, so they use these.

// A loaded module whose file name (no folder) equals fileName exactly, from whatever folder it
// was loaded, or null. A library loaded by its versioned name (libX.so.1, as programs linked
// against it load it) answers to libX.so.
void* FindLoadedModule(std::string_view fileName);

// A library's file name without the version after ".so": "libX.so.1.0" gives "libX.so"; any
// other name is returned as it is.
std::string_view UnversionedName(std::string_view fileName);

// Loads exactly this file. A relative path is anchored at the current folder ("./"), so the
// dynamic loader never swaps in a library of the same name from its own search path. Null
// when it cannot be loaded; LastModuleError says why.
void* OpenModuleFile(const std::string& path);

// Why the last OpenModuleFile on this thread failed: an errno value (ENOEXEC for a file that
// reads but does not load).
int LastModuleError();

// The dynamic loader's own words for the last OpenModuleFile failure on this thread, when the
// file was there (a missing file has nothing more to say); empty otherwise.
const std::string& LastModuleReason();

// Drops a module that turned out useless (no entry point, or its initialiser refused).
void CloseModule(void* module);

}  // namespace detail
