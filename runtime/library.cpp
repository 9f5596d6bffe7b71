// The natives of runtime/library.h.
#include "runtime/library.h"

#include <fcntl.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/engine.h"
#include "runtime/interpreter.h"
#include "runtime/node_types.h"
#include "runtime/registers.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "services/kernel/memory.h"
#include "services/kernel/module.h"
#include "services/kernel/paths.h"

// The process's environment, handed unchanged to the help browser that `MvlHelp` starts.
extern char** environ;

namespace {

std::uint64_t* NewTime(std::uint64_t value) {
    // Each time value is its own 8-byte low block, so every add or subtract hands the caller a new
    // block to own.
    auto* time = static_cast<std::uint64_t*>(KvLowMAlloc(sizeof(std::uint64_t)));
    *time = value;
    return time;
}

// Seconds and nanoseconds since 1970 as 100 ns units since 1601.
std::uint64_t FileTimeOf(const struct statx_timestamp& t) {
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // Adds the seconds from 1601 to 1970 before scaling, so the epoch gives 11644473600 * 10000000
    // = 116444736000000000; nanoseconds are truncated to 100 ns units, so 150 ns counts as 1.
    return std::uint64_t((t.tv_sec + kSecondsFrom1601To1970) * 10000000 + t.tv_nsec / 100);
}

}  // namespace

char* CPPKvExceptionWhat(const KvException* exception) {
    return FNDStrCpy(exception->what());
}

char* CPPExceptionWhat(const std::exception* exception) {
    const char* text = exception->what();
    return FNDStrCpy(text != nullptr ? text : "exception class");
}

std::uint64_t* MvlAddTime(const std::uint64_t* a, const std::uint64_t* b) {
    return NewTime(*a + *b);
}

std::uint64_t* MvlSubTime(const std::uint64_t* a, const std::uint64_t* b) {
    return NewTime(*a - *b);
}

std::int32_t MvlCMPTime(const std::uint64_t* a, const std::uint64_t* b) {
    // The unsigned difference wraps before it is read as signed: a = 1, b = 2 gives 2^64 - 1, read
    // as -1, so the answer is -1.
    const auto difference = std::int64_t(*a - *b);
    return difference > 0 ? 1 : difference < 0 ? -1 : 0;
}

double MvlSubFileTime(const std::uint64_t* a, const std::uint64_t* b) {
    // One count is 100 ns, so a difference of 15000000 counts gives 1.5 seconds.
    return double(std::int64_t(*a - *b)) * 0.0000001;
}

std::uint64_t* MvlAddFileTimeReal(const std::uint64_t* a, double seconds) {
    // The sum is taken in double, so counts above 2^53 round to the nearest double before the
    // clamps below.
    const double sum = double(*a) + seconds * 10000000.0;
    if (!(sum >= 0)) return NewTime(0);  // also NaN
    // 2^64: converting a double at or above it to uint64_t would be undefined, so such sums give
    // the largest count.
    if (sum >= 18446744073709551616.0) return NewTime(UINT64_MAX);
    return NewTime(std::uint64_t(sum));
}

std::int32_t MvlFileTime(const char* name, std::uint64_t* creation, std::uint64_t* access,
                         std::uint64_t* write) {
    // Opened for querying only: no read or write access is asked for.
    const int fd = open(KvNativePath(name).c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) throw KvException("Error Opening File %s", name);
    struct statx times {};
    // With an empty path and AT_EMPTY_PATH, statx describes the opened descriptor itself; stx_mask
    // then tells which asked-for times the file system filled in.
    const int read = statx(fd, "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &times);
    close(fd);
    if (read != 0) throw KvException("Error Accessing file time %s", name);
    if (creation != nullptr)
        *creation = FileTimeOf((times.stx_mask & STATX_BTIME) ? times.stx_btime : times.stx_mtime);
    if (access != nullptr) *access = FileTimeOf(times.stx_atime);
    if (write != nullptr) *write = FileTimeOf(times.stx_mtime);
    return 1;
}

void MvlSleep(double seconds) {
    const double milliseconds = seconds * 1000;
    // Below one millisecond, and for negative or NaN input, nothing sleeps: 0.0005 s gives 0.5 ms
    // and returns at once.
    if (!(milliseconds >= 1)) return;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::int64_t(std::min(milliseconds, 4294967295.0))));
}

char* MvlGetCString(const char* text) {
    return FNDStrCpy(text);
}

char* MvlGetCStringArray(const char* block, std::uint32_t offset) {
    return FNDStrCpy(block + offset);
}

char* MvlGetCStringBlk(const char* block, std::uint32_t offset) {
    std::uint32_t address;
    // The block holds a 32-bit address at the offset; memcpy reads it whatever the alignment, and
    // it is widened back to a pointer into the low 32-bit space.
    std::memcpy(&address, block + offset, sizeof address);
    return FNDStrCpy(reinterpret_cast<const char*>(std::uintptr_t(address)));
}

char* MvlGetCommandLine() {
    return FNDStrCpy(KvCommandLineText().c_str());
}

char* MvlGetCWD() {
    // The block is as long as the folder's name, however long that is.
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    if (error) throw KvException("MvlGetCWD: %s", error.message().c_str());
    const char last = folder.empty() ? 0 : folder.back();
    // "/home/x" becomes "/home/x/", while "/" and "C:" stay as they are.
    if (last != '/' && last != '\\' && last != ':') folder += '/';
    return FNDStrCpy(folder.c_str());
}

char* MvlProgramPath() {
    return FNDStrCpy(KvProgramPath());
}

char* MvlProjectPath() {
    return FNDStrCpy(KvProjectPath());
}

std::int32_t MvlHelp(const char* keyword) {
    const std::string file = std::string(KvProgramPath()) + "Kavrion.html";
    if (access(file.c_str(), R_OK) != 0) {
        KvMessageBox("No help is installed", 0);
        return 0;
    }
    // The browser finds the keyword as an anchor of the help page.
    std::string url = "file://" + file;
    // The keyword is appended as it stands, after '#'.
    if (keyword != nullptr && *keyword != 0) url += std::string("#") + keyword;
    char program[] = "xdg-open";
    char* argv[] = {program, url.data(), nullptr};
    pid_t child = 0;
    // posix_spawnp looks the program up on PATH; when it cannot be started, the answer is the same
    // as when the help file is missing.
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) {
        KvMessageBox("No help is installed", 0);
        return 0;
    }
    // A detached thread reaps the browser process, so the native answers at once and the child
    // does not stay a zombie.
    std::thread([child] { waitpid(child, nullptr, 0); }).detach();
    return 1;
}

std::uint32_t MvlLoadLibrary(const char* name) {
    // Scripts hold a 32-bit word: the module's number in this table (from 1).
    static std::mutex lock;
    static std::vector<void*> modules;
    // Loading and code patching run outside the lock; only the table lookup and append are
    // guarded.
    void* module = detail::LoadModule(name);
    if (module == nullptr) throw KvExcepNotFound("No se ha encontrado la librería %s", name);
    // The library's named values may have patched references in code already made.
    MvlAllCodeWritten();
    std::lock_guard<std::mutex> guard(lock);
    // Handles are compared, so loading an already loaded module again answers its first number:
    // the first module is 1, the second 2.
    for (std::size_t i = 0; i < modules.size(); ++i)
        if (modules[i] == module) return std::uint32_t(i + 1);
    modules.push_back(module);
    return std::uint32_t(modules.size());
}

std::int32_t MvlWaitInspection() {
    // Created with count 0 when absent, so the wait below blocks until another process posts.
    sem_t* event = sem_open("/INSPECCION_PALET", O_CREAT, 0666, 0);
    if (event == SEM_FAILED) {
        KvMessageBox("Evento no creado", 0);
        return 0;
    }
    // Retries only when a signal interrupts the wait; any other failure leaves the loop and goes
    // on to the reset.
    while (sem_wait(event) != 0 && errno == EINTR) {
    }
    // Reset: posts that arrived meanwhile do not let the next wait through.
    while (sem_trywait(event) == 0) {
    }
    sem_close(event);
    return 1;
}

void MvlThrowKvException(const char* text) {
    // The script's text is the message, never a format.
    throw KvException("%s", text);
}

namespace {

// Calls found(node) for each code-bearing node, in heap order, whose information is older than
// v, until found answers false.
template <typename Found>
void ForEachCodeToRebuild(std::int32_t v, Found found) {
    const MvlScriptTypeTags& tags = MvlScriptTags;
    for (std::uint32_t at = FNDHBase; at < FNDHP;) {
        const FNDCell* node = FNDWord(at);
        const std::uint32_t words = FNDNodeWords(node);
        // node[1] must be a non-null reference to an information node; a type tag of 0 (not
        // registered) never matches.
        if (FNDCodeTagP(node[0]) && FNDRefP(node[1]) && node[1] != 0) {
            const FNDCell* info = FNDWord(node[1]);
            // The version is a fixnum at word 5 of a SelectCodeInf and word 3 of a
            // TypeCoercionInf; with v = 7, version 6 is old and version 7 is not.
            const bool old = (tags.SelectCodeInf != 0 && info[0] == tags.SelectCodeInf &&
                              FNDFixnumValue(info[5]) < v) ||
                             (tags.TypeCoercionInf != 0 && info[0] == tags.TypeCoercionInf &&
                              FNDFixnumValue(info[3]) < v);
            if (old && !found(at)) return;
        }
        // Nodes are walked by their size: `at` is a byte address, so it advances 4 bytes per word.
        at += 4 * words;
    }
}

}  // namespace

FNDCell MvlFindRebuildCode(std::int32_t v) {
    FNDCell result = FNDNil;
    ForEachCodeToRebuild(v, [&](FNDCell node) {
        result = node;
        // Answering false stops the walk at the first match.
        return false;
    });
    return result;
}

std::int32_t MvlFindRebuildCodes(std::int32_t v, FNDCell vector) {
    FNDCell* words = FNDWord(vector);
    // Word 1 holds the element count as a fixnum, and elements start at word 2.
    const std::int32_t size = FNDFixnumValue(words[1]);
    std::int32_t stored = 0;
    // An empty or negative-sized vector answers 0 without walking the heap.
    if (size <= 0) return 0;
    ForEachCodeToRebuild(v, [&](FNDCell node) {
        words[2 + stored++] = node;
        // Stops the walk once full: with size 3, the third store answers false.
        return stored < size;
    });
    return stored;
}

extern "C" void* MvlFun(const char* a, const char* b, const char* c) {
    if (MvlCInterfaceClosure == 0) KvVerifyFun("MvlCInterfaceClosure", "morvel", 1865, nullptr);
    // The argument stack is a root: the texts made later do not lose the earlier ones.
    const auto push = [](FNDCell cell) {
        // The bound is checked before AP advances, so a full stack throws and leaves AP unchanged.
        if (FNDAP + 4 >= FNDASEnd) throw KvException("MvlFun: the argument stack is full");
        FNDAP += 4;
        *FNDWord(FNDAP) = cell;
    };
    push(FNDString(c));
    push(FNDString(b));
    // Argument a travels in FNDAcum with c and b pushed before it, and FNDNArgs says three.
    FNDAcum = FNDString(a);
    FNDNArgs = FNDFixnum(3);
    const FNDCell answer = MvlRunClosure(MvlCInterfaceClosure);
    // Word 2 of the answered node is read as a 32-bit address.
    return reinterpret_cast<void*>(std::uintptr_t(FNDWord(answer)[2]));
}

void Test() {
    KvMessageBox("Obtener interfaz", 0);
    void* f = MvlFun("Pru", "int", "int");
    const auto address = std::uint32_t(reinterpret_cast<std::uintptr_t>(f));
    KvMessageFBox("Dirección: %x", address);
    // Calls the made function at its 32-bit address with the single argument 25.
    MvlActiveEngine().Call(address, {25});
    KvMessageBox("Ok", 0);
}
