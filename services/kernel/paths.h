// The command line, the program and project folders, and path helpers.
//
// Path strings accept both '/' and '\' as separators and an optional drive prefix ("C:"), so
// paths written for either system follow the same rules; files are opened with '/' paths.
// Folders this library makes (program, project, module folders) end in '/'.
//
// Buffer forms write into caller buffers of KV_MAX_PATH characters unless a size is given; a
// result that does not fit throws KvException instead of writing past the buffer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

constexpr std::size_t KV_MAX_PATH = 260;

// Command line -------------------------------------------------------------------------------

// Hosts hand their argv over at start. Without it the process's own (/proc/self/cmdline) is
// read by the first KvGetCmdArg. Resets the cursor to the first argument after the program.
void KvSetCommandLine(int argc, const char* const* argv);

// The next argument: 0 at the end; 1 a plain argument (value); 2 an option "/name" (name);
// 3 an option with a value "/name=value" (name and value). An argument is an option when it
// starts with '/' and has no further '/' before any '=', so "/usr/a.kdp" is a plain argument.
// A value written in double quotes loses them. Null buffers receive nothing.
// Throws KvExcepSyntaxError for "/" or "/=..." (null option) and for an opening double quote
// without its closing one; KvException when a token does not fit its buffer (the token is
// consumed all the same).
int KvGetCmdArg(char* name, char* value);  // buffers of KV_MAX_PATH characters
int KvGetCmdArg(char* name, std::size_t nameSize, char* value, std::size_t valueSize);
int KvGetCmdArg(std::string& name, std::string& value);  // no size limit

// The whole command line as one text: the program and every argument (read or not), separated
// by blanks; an argument with blanks or double quotes is written in double quotes, its own
// double quotes escaped with a backslash.
std::string KvCommandLineText();

// Folders ------------------------------------------------------------------------------------

// The folder of the running program, with its trailing separator; cached.
const char* KvProgramPath();
// The folder of a loaded module ("Kvbase", "Kvbase.dll", "libKvbase.so" or a full file name
// all name libKvbase.so), with its trailing separator. Throws KvException
// "KvDLLPath: module %s not found".
void KvDLLPath(const char* module, char* out, std::size_t outSize = KV_MAX_PATH);
std::string KvDLLPath(const std::string& module);
// The project folder: at first use the current folder, with a separator appended unless it
// ends in one or in ':'.
const char* KvProjectPath();
// Replaces the project folder (given with its trailing separator); an empty folder makes it
// the current folder again, fixed at the next use. Longer than KV_MAX_PATH - 1 characters
// throws KvException.
void KvSetProjectPath(const char* folder);

// Path rules ---------------------------------------------------------------------------------

// The folder part: up to and including the last separator or ':'; empty when there is none.
void KvFilePath(char* out, const char* path, std::size_t outSize = KV_MAX_PATH);
std::string KvFilePath(const std::string& path);

// True when the path starts with a separator or its second character is ':'.
bool KvAbsolutePathP(const char* path);

// An absolute path is copied; otherwise base followed by path; an empty path gives the base
// without its trailing separator.
void KvAbsolutePath(char* out, const char* path, const char* base,
                    std::size_t outSize = KV_MAX_PATH);
std::string KvAbsolutePath(const std::string& path, const std::string& base);
void KvProjectAbsolutePath(char* out, const char* path, std::size_t outSize = KV_MAX_PATH);
void KvProgramAbsolutePath(char* out, const char* path, std::size_t outSize = KV_MAX_PATH);

// When base is a prefix of path (letters compared without regard to case, '/' and '\' equal),
// the rest of the path and true; otherwise the path and false. An empty base gives the path
// and true.
bool KvRelativePathFrom(char* out, const char* path, const char* base,
                        std::size_t outSize = KV_MAX_PATH);
bool KvRelativePathFrom(std::string& out, const std::string& path, const std::string& base);
// Relative to the project folder, else to the program folder.
bool KvRelativePath(char* out, const char* path, std::size_t outSize = KV_MAX_PATH);

// Looks for a file: an absolute name as it is; a relative one in the project folder, the
// program folder, each folder of the ';'-separated list (may be null) and finally the current
// folder. True with the path found in out; false with the name in out.
bool KvFindFilePath(char* out, const char* name, const char* list,
                    std::size_t outSize = KV_MAX_PATH);
bool KvFindFilePath(std::string& out, const std::string& name, const char* list);

// Creates every missing folder of the path. Throws KvException "Error creating directory %1"
// (in the thread's language) naming the folder that could not be made.
void KvCreatePath(const char* folder);
// Creates the folders of the file's folder part.
void KvCreateFilePath(const char* file);

// The path with '\' turned into '/', as files are opened.
std::string KvNativePath(const std::string& path);

namespace detail {

// The last component of a path: '/' and '\' separate folders, a drive colon ends a prefix.
std::string_view PathFileName(std::string_view path);

// The extension of the file-name part, from its last point, point included ("" when none).
std::string_view PathExtension(std::string_view path);

}  // namespace detail
