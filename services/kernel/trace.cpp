// The trace log KvTrace.log: opened anew by the first trace call of the process, then appended
// to until the process ends.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "services/kernel/clock.h"
#include "services/kernel/exception.h"
#include "services/kernel/paths.h"

namespace detail {
namespace {

// Only the opening is guarded; each line's writes rely on the stream's own lock, so lines of
// different threads may interleave between head and text.
std::mutex openLock;
std::FILE* traceFile = nullptr;

// Beside the program when its folder is writable, else in the current folder.
std::string TracePath() {
    const std::string folder = KvProgramPath();
    if (access(folder.c_str(), W_OK) == 0) return folder + "KvTrace.log";
    return "KvTrace.log";
}

std::FILE* OpenTrace() {
    std::lock_guard lock(openLock);
    if (traceFile == nullptr) traceFile = std::fopen(TracePath().c_str(), "w");
    return traceFile;
}

}  // namespace
}  // namespace detail

void KvPrintHeadTrace(const char* file, int line) {
    std::FILE* trace = detail::OpenTrace();
    if (trace == nullptr) {
        KvMessageFBox("No se ha podido abrir el fichero de trazado %s",
                      detail::TracePath().c_str());
        return;
    }
    std::fprintf(trace, "%s(%d) %fs.: ", file, line, KvClock());
    std::fflush(trace);
}

void KvPrintFTrace(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    if (std::vsnprintf(text, sizeof text, format, args) < 0) text[0] = '\0';
    va_end(args);
    std::FILE* trace = detail::OpenTrace();
    if (trace == nullptr) return;
    std::fprintf(trace, "%s\n", text);
    std::fflush(trace);
}
