#include "services/kernel/app.h"

#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"
#include "services/kernel/paths.h"

// Constructed when libKvbase loads, before any library that links against it runs its own
// initialisers, so counted memory and the code heap are ready for them.
CKvbaseApp theKvbaseApp;

CKvbaseApp::CKvbaseApp() {
    // The memory lock is constant-initialised; the code heap must exist before anything
    // allocates code.
    detail::InitCountedMemory();
    // The registry's "KvExistValue" entry and the global KvProject are constructed by their
    // own translation units' initialisers, which need nothing from here but counted memory.
    InitInstance();
}

CKvbaseApp::~CKvbaseApp() {
    ExitInstance();
}

bool CKvbaseApp::InitInstance() {
    // Later changes of the current folder do not move the project.
    KvProjectPath();
    return true;
}

int CKvbaseApp::ExitInstance() {
    // The TCP display link ends with the library.
    detail::CloseDisplayLink();
    return 0;
}
