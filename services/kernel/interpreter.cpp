#include "services/kernel/interpreter.h"

#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/module.h"
#include "services/kernel/paths.h"

namespace {

// Where a relative interpreter library is looked for: the project folder, the program folder,
// then the services library's folder (an installed tree keeps the libraries apart from the
// programs; in the build tree they share a folder), then the current folder.
std::string InterpreterFile(const std::string& library) {
    std::string folder;
    try {
        folder = KvDLLPath(std::string("Kvbase"));
    } catch (const KvException&) {
        // Linked statically: no folder of its own.
    }
    std::string file;
    KvFindFilePath(file, library, folder.c_str());
    return file;
}

}  // namespace

void* KvLoadInterpreter(const char* path, KvInterpreterEntry& entry) {
    const std::string library = detail::ModuleFileName(path);
    void* module = detail::FindLoadedModule(detail::PathFileName(library));
    if (module == nullptr) {
        const std::string file = InterpreterFile(library);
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

KvInterpreterEntry detail::OpenInterpreterLibrary(const char* path) {
    const std::string moduleFile(PathFileName(path));
    const std::string library = ModuleFileName(path);
    // Nothing unloads an interpreter, and one library holds one interpreter: a second load
    // of the same file name, from whatever folder, is refused.
    if (FindLoadedModule(PathFileName(library)) != nullptr)
        throw KvException(
            "%s", KvFormatString(KV_IDS_KVTERM_DUPLICATED_MODULE, moduleFile.c_str()).c_str());

    void* module = OpenModuleFile(InterpreterFile(library));
    if (module == nullptr) {
        // A file that is there but does not load: the loader's reason tells the user why.
        std::string message = KvFormatString(KV_IDS_KVTERM_NOT_FOUND, path);
        if (!LastModuleReason().empty()) message += ": " + LastModuleReason();
        throw KvExcepNotFound("%s", message.c_str());
    }
    auto entry = reinterpret_cast<KvInterpreterEntry>(ModuleSymbol(module, KvInterpreterEntryName));
    if (entry == nullptr)
        throw KvException("%s", KvFormatString(KV_IDS_KVTERM_ENTRY_NOT_FOUND, path).c_str());
    return entry;
}
