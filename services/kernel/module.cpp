/*
 * Finds and loads shared objects for module names. ModuleFileName turns a name into a file name,
 * and the running program's own name yields the main program's handle. A file already loaded is
 * reused before any search. OpenModuleFile loads one given path and records, per thread, an
 * errno-style code and the loader's message for LastModuleError and LastModuleReason.
 */
#include "services/kernel/module.h"

#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "services/kernel/paths.h"

namespace detail {
namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix) {
    const std::size_t n = std::char_traits<char>::length(suffix);
    // The text must be longer than the suffix, so ".so" alone does not count as ending in ".so".
    return text.size() > n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

std::string ProgramFileName() {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string file(path, static_cast<std::size_t>(length));
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

thread_local int lastModuleError = 0;
thread_local std::string lastModuleReason;

bool RegularFileP(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string ModuleFileName(const std::string& module) {
    if (EndsWithNoCase(module, ".so")) return module;
    // For "dir/Foo.dll" the stem is "Foo.dll", which becomes "Foo", giving "dir/libFoo.so"; "x.so"
    // is returned as it is.
    const std::size_t folder = module.size() - PathFileName(module).size();
    std::string stem = module.substr(folder);
    if (EndsWithNoCase(stem, ".dll")) stem.resize(stem.size() - 4);
    return module.substr(0, folder) + "lib" + stem + ".so";
}

void* ProgramModule() {
    // Opened once per process; dlopen with a null name gives the handle of the main program.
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
    // RTLD_NOLOAD returns a handle only when the file is already loaded, so a loaded library is
    // reused without a search.
    if (void* loaded = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD)) return loaded;
    const bool bare = file.find('/') == std::string::npos;
    if (bare) {
        for (const char* folder : {KvProgramPath(), KvProjectPath()}) {
            const std::string path = KvNativePath(std::string(folder) + file);
            // A bare name is tried in the program's folder, then the project's, and only when a
            // regular file is there. Otherwise the dlopen below searches the system's library
            // paths.
            if (!RegularFileP(path)) continue;
            if (void* handle = dlopen(path.c_str(), RTLD_NOW)) return handle;
        }
    }
    if (void* handle = dlopen(KvNativePath(file).c_str(), RTLD_NOW)) return handle;
    if (error != nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "not found";
    }
    return nullptr;
}

void* ModuleSymbol(void* module, const char* symbol) {
    if (module == nullptr || symbol == nullptr || symbol[0] == '\0') return nullptr;
    return dlsym(module, symbol);
}

void* FindLoadedModule(std::string_view fileName) {
    struct Search {
        std::string_view fileName;
        std::string path;
    } search{fileName, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
            // Loaded objects are compared by file name without version digits, so "libfoo.so"
            // matches "/usr/lib/libfoo.so.1". Returning 1 stops the walk at the first match.
            if (UnversionedName(PathFileName(info->dlpi_name)) != s->fileName) return 0;
            s->path = info->dlpi_name;
            return 1;
        },
        &search);
    if (search.path.empty()) return nullptr;
    // The walk yields only a path; reopening it with RTLD_NOLOAD turns it into a handle without
    // loading anything.
    return dlopen(search.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

std::string_view UnversionedName(std::string_view fileName) {
    const std::size_t so = fileName.find(".so.");
    // "libfoo.so.1.2" becomes "libfoo.so". "libfoo.so.1a" stays as it is, because a character
    // other than a digit or point follows ".so.", and so does "libfoo.so".
    if (so == std::string_view::npos ||
        fileName.find_first_not_of("0123456789.", so + 4) != std::string_view::npos) {
        return fileName;
    }
    return fileName.substr(0, so + 3);
}

void* OpenModuleFile(const std::string& path) {
    lastModuleReason.clear();
    if (path.empty()) {
        lastModuleError = ENOENT;
        return nullptr;
    }
    std::string file = KvNativePath(path);
    // A name without a slash would make dlopen search the library paths; the "./" makes it load
    // the file relative to the working directory.
    if (file[0] != '/') file.insert(0, "./");
    void* module = dlopen(file.c_str(), RTLD_NOW);
    // The loader leaves errno unreliable: a file that cannot be read gives its own errno, one
    // that reads but does not load is "not an executable".
    if (module == nullptr) {
        const char* reason = dlerror();
        lastModuleError = access(file.c_str(), R_OK) == 0 ? ENOEXEC : errno;
        if (lastModuleError != ENOENT && reason != nullptr) lastModuleReason = reason;
    }
    return module;
}

int LastModuleError() {
    return lastModuleError;
}

const std::string& LastModuleReason() {
    return lastModuleReason;
}

void CloseModule(void* module) {
    if (module != nullptr) dlclose(module);
}

}  // namespace detail
