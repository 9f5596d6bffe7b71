// Linked into every test program of a build with AddressSanitizer: what LeakSanitizer must not
// report at the end of a test. Only allocations of other libraries that they keep for the whole
// process belong here; the system's own long-lived objects stay reachable instead.
extern "C" const char* __lsan_default_suppressions() {
    return
        // fontconfig's configuration and caches, which Qt's font database loads once and
        // fontconfig never frees.
        "leak:libfontconfig.so\n"
        // Qt's primary keyboard device, made at the first key event and kept by Qt.
        "leak:QInputDevice::primaryKeyboard\n"
        // A translation block table that Unicorn allocates while running code and does not free
        // when the engine is closed.
        "leak:tb_invalidate_phys_page_fast\n";
}
