#include <forward_list>
#include <iostream>
#include <string>

#include "services/kernel/attrib.h"
#include "services/kernel/exception.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/module.h"
#include "services/kernel/paths.h"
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
    KvInterpreterEntry entry = detail::OpenInterpreterLibrary(path);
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
