// Loading modules by the system's own module names. A module named "X" or "X.dll" is the file
// libX.so; a name ending in ".so" is a file name already. The program itself answers to its
// own file name, with or without ".exe".
#pragma once

#include <string>

namespace detail {

// The file that holds the module: "Qelk" and "Qelk.dll" give "libQelk.so".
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

}  // namespace detail
