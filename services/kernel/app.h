// The services library's application object: the work done when libKvbase loads and unloads.
#pragma once

class CKvbaseApp {
public:
    // Runs when the library loads: the memory lock and the code heap, then InitInstance.
    CKvbaseApp();
    // Runs when the library unloads: ExitInstance.
    virtual ~CKvbaseApp();
    CKvbaseApp(const CKvbaseApp&) = delete;
    CKvbaseApp& operator=(const CKvbaseApp&) = delete;

    // Fixes the project folder (the current folder at load).
    virtual bool InitInstance();
    // Closes what the library opened for the process (the TCP display link).
    virtual int ExitInstance();
};

// The library's one application object.
extern CKvbaseApp theKvbaseApp;

namespace detail {
// Reserves the low arena (code heap); ends the process with a box when that is impossible.
void InitCountedMemory();
}  // namespace detail
