/*
 * Holds the process's command line and hands it out one argument at a time, tracks the program and
 * project folders, and applies path rules that accept both separators and a drive prefix. The
 * command line sits in one mutex-guarded record, filled by KvSetCommandLine or, at the first
 * KvGetCmdArg or KvCommandLineText, from /proc/self/cmdline, with a cursor that each KvGetCmdArg
 * call advances. The project folder lives in a fixed buffer under its own mutex and takes the
 * current folder the first time it is read. The program folder is worked out once from
 * /proc/self/exe. The buffer overloads build a std::string and pass it through CopyOut. KvDLLPath
 * walks the loaded objects with dl_iterate_phdr and VisitModule.
 */
#include "services/kernel/paths.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/module.h"

namespace detail {
namespace {

bool SeparatorP(char c) {
    return c == '/' || c == '\\';
}

// Copies a result into a caller buffer, or throws when it does not fit.
void CopyOut(const char* who, char* out, std::size_t outSize, const std::string& text) {
    // A null buffer means the caller wants no result. The check uses >= because the terminator
    // needs a byte: with outSize 260, at most 259 characters fit.
    if (out == nullptr) return;
    if (text.size() >= outSize) {
        throw KvException("%s: path longer than %zu characters: %.120s", who, outSize - 1,
                          text.c_str());
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
}

// Command line ------------------------------------------------------------------------------

struct CommandLine {
    std::mutex lock;
    // Stays false until KvSetCommandLine runs or the first reader loads /proc/self/cmdline, so a
    // command line handed over by the host is never overwritten.
    bool known = false;
    std::string program;
    std::vector<std::string> arguments;  // without the program
    // Index of the argument the next KvGetCmdArg returns; KvSetCommandLine sets it back to 0.
    std::size_t next = 0;
};

// As a function-local static, the record is built on first use, whatever order static objects are
// set up in.
CommandLine& TheCommandLine() {
    static CommandLine line;
    return line;
}

// /proc/self/cmdline ends each argument with a NUL: "prog\0/a=1\0x\0" gives prog, then /a=1 and x.
// The final NUL makes start reach the size, so no empty argument follows it. An unreadable file
// gives no arguments and leaves *program unchanged.
std::vector<std::string> ProcessArguments(std::string* program = nullptr) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        const std::size_t end = all.find('\0', start);
        // When the last argument has no NUL after it, substr with npos takes the rest of the text.
        arguments.push_back(all.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The first entry is the program, so it is taken out to match the stored arguments, which
    // leave the program out.
    if (!arguments.empty()) {
        if (program != nullptr) *program = arguments.front();
        arguments.erase(arguments.begin());
    }
    return arguments;
}

// A value that opens with a double quote must close with one; the quotes go.
std::string Unquote(const std::string& text) {
    if (text.empty() || text[0] != '"') return text;
    const std::size_t close = text.find('"', 1);
    if (close == std::string::npos) {
        throw KvExcepSyntaxError("%s", KvLoadString(KV_IDS_MISSING_QUOTE));
    }
    return text.substr(1, close - 1);
}

// Returns 1, 2 or 3 as KvGetCmdArg does. "/size=10" gives name "size", value "10" and kind 3. "/x"
// gives kind 2. "/usr/a.kdp" has a slash at 4, before the missing '=', so it is kind 1 with the
// whole text as value.
int Classify(const std::string& argument, std::string& name, std::string& value) {
    if (argument.empty() || argument[0] != '/') {
        value = Unquote(argument);
        return 1;
    }
    const std::size_t equal = argument.find('=');
    const std::size_t slash = argument.find('/', 1);
    // When there is no '=', equal is npos, so any later slash makes a path. In "/a=b/c" the slash
    // at 4 comes after the '=' at 2, so it is option a with value "b/c".
    if (slash != std::string::npos && slash < equal) {  // a path such as /usr/share/a.kdp
        value = argument;
        return 1;
    }
    // The name runs from index 1, so its length is equal - 1; with no '=' the rest of the argument
    // is the name.
    name = argument.substr(1, equal == std::string::npos ? equal : equal - 1);
    if (name.empty()) {
        throw KvExcepSyntaxError("%s", KvLoadString(KV_IDS_NULL_OPTION));
    }
    if (equal == std::string::npos) return 2;
    value = Unquote(argument.substr(equal + 1));
    return 3;
}

// Paths --------------------------------------------------------------------------------------

std::string WithSeparator(std::string folder) {
    // An empty folder turns into "/". A folder ending in ':' (a drive prefix such as "C:") is left
    // as it is.
    if (folder.empty() || (!SeparatorP(folder.back()) && folder.back() != ':')) folder += '/';
    return folder;
}

// Built once on first call. readlink writes no terminator, so it reads at most size - 1 bytes and
// the code adds the NUL. "/opt/kv/bin/app" gives "/opt/kv/bin/". If readlink fails, the result is
// "./".
std::string& ProgramFolder() {
    static std::string folder = [] {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        if (length <= 0) return std::string("./");
        path[length] = '\0';
        return KvFilePath(std::string(path));
    }();
    return folder;
}

// A fixed buffer, so the text KvProjectPath handed out stays readable after a change.
std::mutex projectLock;
char projectFolder[4096];
// False means the next KvProjectPath fills projectFolder from the current folder.
bool projectKnown = false;

// The caller must hold projectLock. path is one byte smaller than projectFolder, so the longest
// getcwd result plus the appended '/' and its terminator still fit. If getcwd fails, the folder is
// "./".
void FixProjectFolder() {
    if (projectKnown) return;
    projectKnown = true;
    char path[sizeof projectFolder - 1];
    const std::string folder = getcwd(path, sizeof path) != nullptr ? WithSeparator(path) : "./";
    std::memcpy(projectFolder, folder.c_str(), folder.size() + 1);
}

// Only ASCII letters are folded; no locale is consulted.
char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Used by KvRelativePathFrom: 'a' matches 'A' and '/' matches '\\'.
bool SameChar(char a, char b) {
    return (SeparatorP(a) && SeparatorP(b)) || FoldCase(a) == FoldCase(b);
}

// A regular file that can be opened for reading.
bool ReadableFileP(const std::string& path) {
    // fstat on the open descriptor checks the same file that open found. Anything that is not a
    // directory passes.
    const int fd = open(KvNativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    const bool file = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    close(fd);
    return file;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool FolderP(const std::string& path) {
    struct stat info;
    return stat(KvNativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Finds a loaded module by file name: the name as given, or with "lib" and ".so" around its
// stem, compared without regard to case as module names were.
struct ModuleSearch {
    std::vector<std::string> names;
    std::string found;
};

// Callback for dl_iterate_phdr; returning 1 stops the walk at the first match. The main program's
// entry has an empty name, so its path comes from /proc/self/exe. A name that contains '/' is
// compared with the whole path; any other name is compared with the unversioned base name,
// ignoring case. "/usr/lib/libKvbase.so.2" gives base "libKvbase.so".
int VisitModule(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<ModuleSearch*>(data);
    std::string file = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (file.empty()) {
        char path[4096];
        const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
        // Returning 0 skips this entry and lets the walk go on to the next object.
        if (length <= 0) return 0;
        file.assign(path, static_cast<std::size_t>(length));
    }
    const std::size_t slash = file.find_last_of('/');
    // A library loaded by its versioned name (libX.so.1) answers to libX.so.
    const std::string base(
        UnversionedName(slash == std::string::npos ? file : file.substr(slash + 1)));
    for (const std::string& name : search->names) {
        const bool full = name.find('/') != std::string::npos;
        const std::string& candidate = full ? file : base;
        // The sizes are compared first, so strncasecmp checks the whole name and not just a
        // prefix.
        if (candidate.size() == name.size() &&
            strncasecmp(candidate.c_str(), name.c_str(), name.size()) == 0) {
            search->found = file;
            return 1;
        }
    }
    return 0;
}

}  // namespace
}  // namespace detail

// Command line -----------------------------------------------------------------------------

void KvSetCommandLine(int argc, const char* const* argv) {
    detail::CommandLine& line = detail::TheCommandLine();
    std::lock_guard lock(line.lock);
    line.arguments.clear();
    // A null argv entry is stored as an empty string. Any command line already held, and its
    // cursor, is replaced.
    line.program = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    for (int i = 1; i < argc; ++i) line.arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    line.next = 0;
    line.known = true;
}

int KvGetCmdArg(std::string& name, std::string& value) {
    detail::CommandLine& line = detail::TheCommandLine();
    std::lock_guard lock(line.lock);
    if (!line.known) {
        line.arguments = detail::ProcessArguments(&line.program);
        line.known = true;
    }
    if (line.next >= line.arguments.size()) return 0;
    std::string optionName, optionValue;
    // The cursor moves before Classify runs, so an argument that throws is still consumed. The
    // outputs are set only for the kinds that carry them; the others keep what they held before.
    const std::string& argument = line.arguments[line.next++];
    const int kind = detail::Classify(argument, optionName, optionValue);
    if (kind == 2 || kind == 3) name = optionName;
    if (kind == 1 || kind == 3) value = optionValue;
    return kind;
}

std::string KvCommandLineText() {
    detail::CommandLine& line = detail::TheCommandLine();
    std::lock_guard lock(line.lock);
    if (!line.known) {
        line.arguments = detail::ProcessArguments(&line.program);
        line.known = true;
    }
    // Arguments with blanks or double quotes are quoted, so the text splits back into them.
    const auto quoted = [](const std::string& argument) {
        // An empty argument is written as "" so it still counts as an argument. a"b is written as
        // "a\"b".
        if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos)
            return argument;
        std::string text = "\"";
        for (char c : argument) {
            if (c == '"') text += '\\';
            text += c;
        }
        return text + '"';
    };
    std::string text = quoted(line.program);
    for (const std::string& argument : line.arguments) text += ' ' + quoted(argument);
    return text;
}

// The token is already consumed when the copy throws. The name is written before the value, so a
// value that does not fit leaves the name already in its buffer.
int KvGetCmdArg(char* name, std::size_t nameSize, char* value, std::size_t valueSize) {
    std::string optionName, optionValue;
    const int kind = KvGetCmdArg(optionName, optionValue);
    const auto copy = [](char* out, std::size_t size, const std::string& text) {
        if (out == nullptr) return;
        if (text.size() >= size) {
            throw KvException("KvGetCmdArg: command-line argument longer than %zu characters",
                              size - 1);
        }
        std::memcpy(out, text.c_str(), text.size() + 1);
    };
    if (kind == 2 || kind == 3) copy(name, nameSize, optionName);
    if (kind == 1 || kind == 3) copy(value, valueSize, optionValue);
    return kind;
}

int KvGetCmdArg(char* name, char* value) {
    return KvGetCmdArg(name, KV_MAX_PATH, value, KV_MAX_PATH);
}

// Folders ----------------------------------------------------------------------------------

const char* KvProgramPath() {
    return detail::ProgramFolder().c_str();
}

// The ".dll" ending is removed, ignoring case, only from names longer than 4 characters.
// "Kvbase.dll" searches for "Kvbase.dll", "Kvbase.so" and "libKvbase.so". The first loaded object
// that matches any of them, in dl_iterate_phdr order, gives the folder.
std::string KvDLLPath(const std::string& module) {
    detail::ModuleSearch search;
    std::string stem = module;
    if (stem.size() > 4 && strcasecmp(stem.c_str() + stem.size() - 4, ".dll") == 0) {
        stem.resize(stem.size() - 4);
    }
    search.names = {module, stem + ".so", "lib" + stem + ".so"};
    dl_iterate_phdr(detail::VisitModule, &search);
    if (search.found.empty()) throw KvException("KvDLLPath: module %s not found", module.c_str());
    return KvFilePath(search.found);
}

void KvDLLPath(const char* module, char* out, std::size_t outSize) {
    detail::CopyOut("KvDLLPath", out, outSize, KvDLLPath(std::string(module)));
}

// The pointer is into the fixed buffer, so it stays readable after the lock is released. A later
// KvSetProjectPath can still change the text it points to.
const char* KvProjectPath() {
    std::lock_guard lock(detail::projectLock);
    detail::FixProjectFolder();
    return detail::projectFolder;
}

void KvSetProjectPath(const char* folder) {
    const std::size_t length = std::strlen(folder);
    // KV_MAX_PATH is far below the buffer size, so the copy with its terminator always fits. The
    // folder is stored as given; no separator is added.
    if (length >= KV_MAX_PATH) {
        throw KvException("KvSetProjectPath: path longer than %zu characters: %.120s",
                          KV_MAX_PATH - 1, folder);
    }
    std::lock_guard lock(detail::projectLock);
    // A project named by a bare file name has an empty folder: the current folder, fixed at
    // the next use. Kept empty, every path would count as relative to it, and so stay
    // absolute where it is stored.
    detail::projectKnown = length > 0;
    std::memcpy(detail::projectFolder, folder, length + 1);
}

// Path rules -------------------------------------------------------------------------------

std::string KvFilePath(const std::string& path) {
    // ':' also ends the folder part: "C:a.txt" gives "C:".
    const std::size_t last = path.find_last_of("/\\:");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

void KvFilePath(char* out, const char* path, std::size_t outSize) {
    detail::CopyOut("KvFilePath", out, outSize, KvFilePath(std::string(path)));
}

bool KvAbsolutePathP(const char* path) {
    // For an empty path, path[0] is '\0', so the && stops before path[1] is read.
    return detail::SeparatorP(path[0]) || (path[0] != '\0' && path[1] == ':');
}

std::string KvAbsolutePath(const std::string& path, const std::string& base) {
    if (KvAbsolutePathP(path.c_str())) return path;
    if (path.empty()) {
        std::string folder = base;
        if (!folder.empty() && detail::SeparatorP(folder.back())) folder.pop_back();
        return folder;
    }
    // The two are joined as they are, so base must end in a separator: "a.txt" with "/p/" gives
    // "/p/a.txt".
    return base + path;
}

void KvAbsolutePath(char* out, const char* path, const char* base, std::size_t outSize) {
    detail::CopyOut("KvAbsolutePath", out, outSize, KvAbsolutePath(std::string(path), base));
}

void KvProjectAbsolutePath(char* out, const char* path, std::size_t outSize) {
    detail::CopyOut("KvProjectAbsolutePath", out, outSize,
                    KvAbsolutePath(std::string(path), KvProjectPath()));
}

void KvProgramAbsolutePath(char* out, const char* path, std::size_t outSize) {
    detail::CopyOut("KvProgramAbsolutePath", out, outSize,
                    KvAbsolutePath(std::string(path), KvProgramPath()));
}

bool KvRelativePathFrom(std::string& out, const std::string& path, const std::string& base) {
    // The match is character by character and ignores folder boundaries: base "/p/" with path
    // "/P\\x" gives "x" and true.
    const bool prefix = base.size() <= path.size() &&
                        std::equal(base.begin(), base.end(), path.begin(), detail::SameChar);
    out = prefix ? path.substr(base.size()) : path;
    return prefix;
}

bool KvRelativePathFrom(char* out, const char* path, const char* base, std::size_t outSize) {
    std::string result;
    const bool relative = KvRelativePathFrom(result, path, base);
    detail::CopyOut("KvRelativePathFrom", out, outSize, result);
    return relative;
}

bool KvRelativePath(char* out, const char* path, std::size_t outSize) {
    std::string result;
    // The project folder is tried first. When neither folder matches, out gets the path unchanged
    // and the result is false.
    bool relative = KvRelativePathFrom(result, path, KvProjectPath());
    if (!relative) relative = KvRelativePathFrom(result, path, KvProgramPath());
    detail::CopyOut("KvRelativePath", out, outSize, result);
    return relative;
}

// The first candidate that is a readable file wins. The folders can be joined directly because
// each ends in '/'. The last candidate, the bare name, resolves against the process's current
// folder, which can differ from a project folder set by KvSetProjectPath.
bool KvFindFilePath(std::string& out, const std::string& name, const char* list) {
    std::vector<std::string> candidates;
    if (KvAbsolutePathP(name.c_str())) {
        candidates.push_back(name);
    } else {
        candidates.push_back(KvProjectPath() + name);
        candidates.push_back(KvProgramPath() + name);
        // A null list adds nothing. A trailing ';' leaves at on the terminator, which ends the
        // loop.
        for (const char* at = list; at != nullptr && *at != '\0';) {
            const char* end = std::strchr(at, ';');
            const std::string folder(at, end != nullptr ? end : at + std::strlen(at));
            // An empty entry would turn the name into a path from the root.
            if (!folder.empty()) candidates.push_back(detail::WithSeparator(folder) + name);
            at = end != nullptr ? end + 1 : nullptr;
        }
        candidates.push_back(name);
    }
    for (const std::string& candidate : candidates) {
        if (detail::ReadableFileP(candidate)) {
            out = candidate;
            return true;
        }
    }
    out = name;
    return false;
}

bool KvFindFilePath(char* out, const char* name, const char* list, std::size_t outSize) {
    std::string result;
    const bool found = KvFindFilePath(result, name, list);
    detail::CopyOut("KvFindFilePath", out, outSize, result);
    return found;
}

// For "/a/b/c" where only "/a" exists, cuts holds 6 and then 4. The folders are then made from the
// shallowest down: "/a/b", then "/a/b/c". Stopping at ':' means a drive prefix is never tested or
// made.
void KvCreatePath(const char* folder) {
    std::string path = folder;
    // Cut back to the deepest folder that exists, remembering where each cut was.
    std::vector<std::size_t> cuts;
    while (!path.empty() && path.back() != ':' && !detail::FolderP(path)) {
        cuts.push_back(path.size());
        const std::size_t last = path.find_last_of("/\\");
        if (last == std::string::npos) {
            path.clear();
            break;
        }
        path.resize(last);
    }
    const std::string whole = folder;
    for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
        const std::string level = whole.substr(0, *cut);
        // EEXIST is accepted only when the path now is a folder, for example one made by someone
        // else in the meantime. A file at that place makes the call throw.
        const bool made = mkdir(KvNativePath(level).c_str(), 0777) == 0 ||
                          (errno == EEXIST && detail::FolderP(level));
        if (!made) {
            throw KvException("%s", KvFormatString(KV_IDS_CREATE_DIRECTORY, level.c_str()).c_str());
        }
    }
}

void KvCreateFilePath(const char* file) {
    const std::string path = file;
    const std::size_t last = path.find_last_of("/\\:");
    // Nothing is made when there is no folder part, when the folder part is only a drive prefix,
    // or when the file sits in the root ("/x"). "a/b/f.txt" creates "a/b".
    if (last == std::string::npos || path[last] == ':' || last == 0) return;
    KvCreatePath(path.substr(0, last).c_str());
}

std::string KvNativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\') c = '/';
    }
    return native;
}

namespace detail {

// Scans back to the last separator. The colon counts only at index 1, as a drive prefix: "C:x.txt"
// gives "x.txt", but "dir/a:b" gives "a:b".
std::string_view PathFileName(std::string_view path) {
    std::size_t i = path.size();
    while (i > 0 && path[i - 1] != '/' && path[i - 1] != '\\' && !(i == 2 && path[1] == ':')) --i;
    return path.substr(i);
}

std::string_view PathExtension(std::string_view path) {
    const std::string_view name = PathFileName(path);
    // Only the file-name part is searched, so a point in a folder name is ignored: "a.d/f" gives
    // "" and "b.tar.gz" gives ".gz".
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

}  // namespace detail
