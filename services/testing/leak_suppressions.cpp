// Linked into every test program of a build with AddressSanitizer: what LeakSanitizer must not
// report at the end of a test. Only allocations of other libraries that they keep for the whole
// process belong here; the system's own long-lived objects stay reachable instead.
extern "C" const char* __lsan_default_suppressions() {
    // fontconfig's configuration and caches, which Qt's font database loads once and fontconfig
    // never frees.
    return "leak:libfontconfig.so\n";
}
