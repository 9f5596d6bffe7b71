/*
 * Maps a module name to a shared-object file and opens it with dlopen, in this order: the
 * program's own name (with or without ".exe") gives the program's handle, a file already loaded is
 * reused, a bare file name is tried beside the program and then in the project folder, and last
 * the name goes to dlopen itself. ModuleSymbol looks up exports in any handle these give.
 */
#include "services/platform/module.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "services/paths.h"

namespace detail {
namespace {

// The text must be strictly longer than the suffix, so ".so" alone is not a file name; "Qelk.DLL"
// matches ".dll" because the comparison ignores case.
bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string ProgramFileName() {
    char path[4096];
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // An empty name matches no non-empty stem below.
    if (length <= 0) return {};
    const std::string file(path, static_cast<std::size_t>(length));
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

bool RegularFileP(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string ModuleFileName(const std::string& module) {
    if (EndsWithNoCase(module, ".so")) return module;
    std::string stem = module;
    if (EndsWithNoCase(stem, ".dll")) stem.resize(stem.size() - 4);
    // "Qelk.dll" loses its last four characters, giving "libQelk.so".
    return "lib" + stem + ".so";
}

void* ProgramModule() {
    // The handle is made once, on first call; dlopen of null opens the running program itself.
    static void* const program = dlopen(nullptr, RTLD_NOW);
    return program;
}

void* LoadModule(const std::string& module, std::string* error) {
    // The program under its own name, as "X" or "X.exe".
    std::string stem = module;
    if (EndsWithNoCase(stem, ".exe")) stem.resize(stem.size() - 4);
    const std::string program = ProgramFileName();
    if (!stem.empty() && strcasecmp(stem.c_str(), program.c_str()) == 0) return ProgramModule();

    const std::string file = ModuleFileName(module);
    // RTLD_NOLOAD loads nothing: it gives a handle only for a file that is already loaded.
    if (void* loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) return loaded;
    // A name with a slash is a path and skips the folder search.
    const bool bare = file.find('/') == std::string::npos;
    if (bare) {
        for (const char* folder : {KvProgramPath(), KvProjectPath()}) {
            const std::string path = KvNativePath(std::string(folder) + file);
            // Missing files are passed over, so only a file that exists and fails to load can set
            // dlerror's text here.
            if (!RegularFileP(path)) continue;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW)) return handle;
        }
    }
    if (void* handle = dlopen(KvNativePath(file).c_str(), RTLD_NOW)) return handle;
    if (error != nullptr) {
        // dlerror holds the text of the last failed dlopen, the one just above.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "not found";
    }
    return nullptr;
}

void* ModuleSymbol(void* module, const char* symbol) {
    if (module == nullptr || symbol == nullptr || symbol[0] == '\0') return nullptr;
    return dlsym(module, symbol);
}

}  // namespace detail
