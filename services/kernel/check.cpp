// Consistency checks and message boxes; every box goes through the box handler.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/platform/box.h"

namespace detail {
namespace {

// Builds text with CRLF line breaks, truncated to 1023 characters by snprintf; null pieces print
// as empty.
bool CheckBox(const char* title, const char* what, const char* condition, const char* file,
              int line, const char* message) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "%s failed\r\nFile \"%s\"\r\nLine %d\r\nCond: %s\r\nMessage: %s", what,
                  file != nullptr ? file : "", line, condition != nullptr ? condition : "",
                  message != nullptr ? message : "");
    KvBox box{title, text, MB_OKCANCEL | MB_ICONERROR, true};
    // Any answer other than OK ends the process with status 100; OK returns true and lets the
    // caller carry on.
    if (KvShowBox(box) != IDOK) std::exit(100);
    return true;
}

}  // namespace
}  // namespace detail

bool KvAssertFun(const char* condition, const char* file, int line, const char* message) {
    return detail::CheckBox("Assert", "Assertion", condition, file, line, message);
}

// Differs from KvAssertFun only in the title and wording of the box.
bool KvVerifyFun(const char* condition, const char* file, int line, const char* message) {
    return detail::CheckBox("Verify", "Verification", condition, file, line, message);
}

int KvMessageBox(const char* text, unsigned type) {
    return KvShowBox(KvBox{"KvMessage", text != nullptr ? text : "", type, false});
}

void KvMessageFBox(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off; a formatting error shows an empty box.
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    KvShowBox(KvBox{"KvMessage", text, MB_OK | MB_ICONINFORMATION, false});
}

void KvExcepBox(const KvException& exception) {
    const char* mangled = typeid(exception).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, so the unique_ptr releases the result with free.
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    char text[500];
    // A failed demangle falls back to the mangled name; the type name is padded to 32 columns.
    std::snprintf(text, sizeof text, "%s:\r\n%-32s: %s\r\n", KvLoadString(KV_IDS_EXCEPTION),
                  status == 0 && demangled ? demangled.get() : mangled, exception.what());
    KvShowBox(KvBox{"KvExcepBox Error", text, MB_OK | MB_ICONERROR, false});
}
