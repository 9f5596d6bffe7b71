#include <forward_list>
#include <iostream>
#include <string>

#include "services/attrib.h"
#include "services/exception.h"
#include "services/interpreter.h"
#include "services/paths.h"
#include "services/platform/module.h"
#include "term/kvterm.h"

namespace {

// The interpreter keeps its start record's address: every record stays where it is, and
// reachable, until the process ends.
std::forward_list<KvInterpreterStartRecord>& StartRecords() {
    static auto* records = new std::forward_list<KvInterpreterStartRecord>;
    return *records;
}

}  // namespace

void RunInterpreter(const char* path) {
    const std::string moduleFile(detail::PathFileName(path));
    const std::string library = detail::ModuleFileName(path);
    // Nothing unloads an interpreter, and one library holds one interpreter: a second load
    // of the same file name, from whatever folder, is refused.
    if (detail::FindLoadedModule(detail::PathFileName(library)) != nullptr)
        throw KvException("%s", KvtermFormat(IDS_DUPLICATED_MODULE, moduleFile.c_str()).c_str());

    std::string file;
    KvFindFilePath(file, library, nullptr);
    void* module = detail::OpenModuleFile(file);
    if (module == nullptr) throw KvExcepNotFound("%s", KvtermFormat(IDS_NOT_FOUND, path).c_str());
    auto entry =
        reinterpret_cast<KvInterpreterEntry>(detail::ModuleSymbol(module, KvInterpreterEntryName));
    if (entry == nullptr) throw KvException("%s", KvtermFormat(IDS_ENTRY_NOT_FOUND, path).c_str());

    entry(&StartRecords().emplace_front(
        KvInterpreterStartRecord{nullptr, &std::cout, &std::cin, &std::cerr}));
}

void RunProject(const char* path) {
    KvProject.Read(path);
    // The folder as the path gives it; empty for a bare file name, which the services
    // library takes as the current folder.
    KvSetProjectPath(KvFilePath(path).c_str());
    KvAttribTree& interpreters = KvProject.Get("Kvdesk/Interpreters");
    for (KvAttribTree* child = interpreters.First(); child != nullptr; child = child->Next())
        RunInterpreter(child->GetString());
}
