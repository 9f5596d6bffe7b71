/*
 * Loads the interpreter library and looks up its entry point, reusing a module already loaded
 * under the same file name and otherwise opening the file found by the path search; each failure
 * throws.
 */
#include "services/interpreter.h"

#include <string>

#include "services/exception.h"
#include "services/paths.h"
#include "services/platform/module.h"

// Returns the module handle and fills entry; an unopenable file gives KvExcepNotFound with the
// platform error, a missing symbol KvException.
void* KvLoadInterpreter(const char* path, KvInterpreterEntry& entry) {
    const std::string library = detail::ModuleFileName(path);
    // Only the file name is matched, so a copy loaded from any directory is reused.
    void* module = detail::FindLoadedModule(detail::PathFileName(library));
    if (module == nullptr) {
        std::string file;
        KvFindFilePath(file, library, nullptr);
        module = detail::OpenModuleFile(file);
        if (module == nullptr)
            throw KvExcepNotFound("%s not found (error %d)", file.c_str(),
                                  detail::LastModuleError());
    }
    entry =
        reinterpret_cast<KvInterpreterEntry>(detail::ModuleSymbol(module, KvInterpreterEntryName));
    if (entry == nullptr) throw KvException("KvdeskMainInterpreterLoop not found in %s", path);
    return module;
}
