/*
 * Tests the kernel's command-line tokenizer and its path helpers. Tokens loads an argument list
 * with KvSetCommandLine and then calls KvGetCmdArg until it returns kind 0. In these tests kind 3
 * is an option with a value, 2 a bare option, 1 a plain argument and 0 the end. The path tests
 * check pure string rules and length limits first, then the program, module and project folders.
 * Last come file lookup and folder creation inside a temporary folder. The project folder is
 * process-wide state, so each test that changes it sets it back afterwards.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/paths.h"
#include "services/testing/temp_files.h"

namespace {

// One result of KvGetCmdArg: the kind it returned, plus copies of whatever it wrote into the name
// and value buffers.
struct Token {
    int kind;
    std::string name, value;
};

// The program name in argv[0] never appears as a token. The end token is kept, so each expected
// list ends with {0, "", ""}.
std::vector<Token> Tokens(std::vector<const char*> argv) {
    KvSetCommandLine(static_cast<int>(argv.size()), argv.data());
    std::vector<Token> tokens;
    for (;;) {
        // Both buffers start empty on every pass, so a buffer the call does not write is recorded
        // as "".
        char name[KV_MAX_PATH] = "", value[KV_MAX_PATH] = "";
        const int kind = KvGetCmdArg(name, value);
        tokens.push_back({kind, name, value});
        if (kind == 0) return tokens;
    }
}

TEST(KvGetCmdArg, SplitsOptionsValuesAndPlainArguments) {
    // "/PORT=720" gives kind 3 with name PORT and value 720, and "/RUN" gives kind 2.
    // "/usr/share/a.kdp" still comes back as a plain argument. Enclosing quotes are stripped,
    // non-ASCII text passes through unchanged, and an empty argument is still a kind 1 token.
    const auto tokens = Tokens({"prog", "/PORT=720", "my file.txt", "x", "/usr/share/a.kdp", "/RUN",
                                "/OUT=\"a b\"", "/P=a/b", "\"quoted\"", "Año_ñandú", ""});
    const std::vector<Token> expected = {{3, "PORT", "720"},   {1, "", "my file.txt"},
                                         {1, "", "x"},         {1, "", "/usr/share/a.kdp"},
                                         {2, "RUN", ""},       {3, "OUT", "a b"},
                                         {3, "P", "a/b"},      {1, "", "quoted"},
                                         {1, "", "Año_ñandú"}, {1, "", ""},
                                         {0, "", ""}};
    ASSERT_EQ(tokens.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(tokens[i].kind, expected[i].kind) << i;
        EXPECT_EQ(tokens[i].name, expected[i].name) << i;
        EXPECT_EQ(tokens[i].value, expected[i].value) << i;
    }
    char value[KV_MAX_PATH];
    EXPECT_EQ(KvGetCmdArg(nullptr, value), 0);  // stays at the end
}

TEST(KvGetCmdArg, NullBuffersReceiveNothing) {
    const char* argv[] = {"prog", "/A=1", "b"};
    KvSetCommandLine(3, argv);
    // With both buffers null the kind is still reported (3 for "/A=1") and the token is consumed,
    // so the next call yields "b".
    EXPECT_EQ(KvGetCmdArg(nullptr, nullptr), 3);
    std::string name, value;
    // The std::string overload fills the strings directly and returns the same kinds.
    EXPECT_EQ(KvGetCmdArg(name, value), 1);
    EXPECT_EQ(value, "b");
}

TEST(KvGetCmdArg, MalformedArgumentsThrowTheTableTexts) {
    struct Case {
        const char* argument;
        const char* message;
    };
    // An option with no name, and an opening quote with no closing one, each throw
    // KvExcepSyntaxError with exactly this text.
    const Case cases[] = {{"/=720", "Null option in the command line"},
                          {"/", "Null option in the command line"},
                          {"\"open", "\" is needed in the command line"},
                          {"/F=\"open", "\" is needed in the command line"}};
    for (const Case& c : cases) {
        const char* argv[] = {"prog", c.argument, "next"};
        KvSetCommandLine(3, argv);
        try {
            KvGetCmdArg(nullptr, nullptr);
            ADD_FAILURE() << c.argument;
        } catch (const KvExcepSyntaxError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.argument;
        }
        char value[KV_MAX_PATH];
        EXPECT_EQ(KvGetCmdArg(nullptr, value), 1);  // the bad token was consumed
        EXPECT_STREQ(value, "next");
    }
}

TEST(KvGetCmdArg, TokensLongerThanTheBufferThrowInsteadOfOverflowing) {
    const std::string longArgument(300, 'a');
    const std::string longOption = "/" + std::string(300, 'N') + "=1";
    // Each 300-character token exceeds KV_MAX_PATH. Both calls throw and consume their token,
    // which is why the third call reaches "ok".
    const char* argv[] = {"prog", longArgument.c_str(), longOption.c_str(), "ok"};
    KvSetCommandLine(4, argv);
    char name[KV_MAX_PATH], value[KV_MAX_PATH];
    EXPECT_THROW(KvGetCmdArg(name, value), KvException);
    EXPECT_THROW(KvGetCmdArg(name, value), KvException);
    EXPECT_EQ(KvGetCmdArg(name, value), 1);
    EXPECT_STREQ(value, "ok");
    char small[3];
    const char* again[] = {"prog", "abc"};
    KvSetCommandLine(2, again);
    // The sized overload gets a null name with size 0 and a 3-byte value buffer. "abc" needs 4
    // bytes with its terminator, so the call throws.
    EXPECT_THROW(KvGetCmdArg(nullptr, 0, small, sizeof small), KvException);
}

TEST(KvGetCmdArg, ReadsTheProcessArgumentsWhenNoHostToldIt) {
    // In a child, so the command line has never been set.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style re-runs the test binary in the child with a --gtest_filter argument.
    // Nothing there calls KvSetCommandLine, so the loop must be reading the real process arguments
    // to find that flag.
    EXPECT_EXIT(
        {
            std::string name;
            std::string value;
            int kind = 0;
            bool sawFilter = false;
            while ((kind = KvGetCmdArg(name, value)) != 0) {
                sawFilter = sawFilter || value.find("gtest_filter") != std::string::npos;
            }
            std::exit(sawFilter ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Paths, StringRules) {
    char out[KV_MAX_PATH];
    // The base matches as a case-insensitive prefix, and '\\' and '/' count as the same separator.
    EXPECT_TRUE(KvRelativePathFrom(out, "C:\\A\\b\\c.txt", "c:\\a\\"));
    EXPECT_STREQ(out, "b\\c.txt");
    EXPECT_TRUE(KvRelativePathFrom(out, "/Data/b/c.txt", "/data/"));
    EXPECT_STREQ(out, "b/c.txt");
    EXPECT_TRUE(KvRelativePathFrom(out, "C:/A/b", "c:\\a\\"));  // either separator
    EXPECT_STREQ(out, "b");
    // A path outside the base returns false and is copied unchanged. A path equal to the base
    // minus its trailing separator is not under it either.
    EXPECT_FALSE(KvRelativePathFrom(out, "D:\\x\\y", "C:\\x\\"));
    EXPECT_STREQ(out, "D:\\x\\y");
    EXPECT_FALSE(KvRelativePathFrom(out, "C:\\x", "C:\\x\\"));
    // An empty base leaves the path as it is and still counts as relative.
    EXPECT_TRUE(KvRelativePathFrom(out, "a\\b", ""));
    EXPECT_STREQ(out, "a\\b");

    // An empty relative path gives the base without its trailing separator. A drive-prefixed or
    // rooted path is returned as given.
    KvAbsolutePath(out, "", "C:\\x\\");
    EXPECT_STREQ(out, "C:\\x");
    KvAbsolutePath(out, "b.txt", "C:\\x\\");
    EXPECT_STREQ(out, "C:\\x\\b.txt");
    KvAbsolutePath(out, "D:y.txt", "C:\\x\\");
    EXPECT_STREQ(out, "D:y.txt");
    KvAbsolutePath(out, "/etc/a", "/home/");
    EXPECT_STREQ(out, "/etc/a");
    KvAbsolutePath(out, "", "/home/u/");
    EXPECT_STREQ(out, "/home/u");

    // A leading separator or a drive colon makes a path absolute; the empty string is not
    // absolute.
    EXPECT_TRUE(KvAbsolutePathP("\\a"));
    EXPECT_TRUE(KvAbsolutePathP("/a"));
    EXPECT_TRUE(KvAbsolutePathP("c:"));
    EXPECT_FALSE(KvAbsolutePathP("a\\b"));
    EXPECT_FALSE(KvAbsolutePathP(""));

    // KvFilePath keeps everything up to and including the last separator or drive colon. A bare
    // name gives "".
    KvFilePath(out, "C:\\a\\b.txt");
    EXPECT_STREQ(out, "C:\\a\\");
    KvFilePath(out, "C:b.txt");
    EXPECT_STREQ(out, "C:");
    KvFilePath(out, "/a/b/c");
    EXPECT_STREQ(out, "/a/b/");
    KvFilePath(out, "b.txt");
    EXPECT_STREQ(out, "");
}

TEST(Paths, ResultsThatDoNotFitThrow) {
    char out[KV_MAX_PATH];
    // 1 + 200 + 1 + 100 = 302 characters, over the 259 limit. Only the message prefix is checked.
    const std::string base = "/" + std::string(200, 'b') + "/";
    const std::string path(100, 'p');
    try {
        KvAbsolutePath(out, path.c_str(), base.c_str());
        ADD_FAILURE();
    } catch (const KvException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("KvAbsolutePath: path longer than 259 characters", 0),
                  0u);
    }
    char small[4];
    // "abc/" needs 5 bytes with its terminator, which does not fit in 4; "ab/" needs exactly 4 and
    // does.
    EXPECT_THROW(KvFilePath(small, "abc/d", sizeof small), KvException);
    KvFilePath(small, "ab/d", sizeof small);
    EXPECT_STREQ(small, "ab/");
    EXPECT_THROW(KvSetProjectPath(std::string(300, 'x').c_str()), KvException);
}

TEST(Paths, ProgramModuleAndProjectFolders) {
    const std::string program = KvProgramPath();
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.back(), '/');
    EXPECT_TRUE(std::filesystem::exists(program + "KvbaseTests"));
    // libKvbase.so lies beside the test program.
    char module[KV_MAX_PATH];
    // The module name resolves with or without the platform prefix and suffix, and regardless of
    // case. Each form gives the folder that holds the shared library.
    for (const char* name : {"Kvbase", "Kvbase.dll", "libKvbase.so", "KVBASE"}) {
        KvDLLPath(name, module);
        EXPECT_EQ(std::string(module), program) << name;
    }
    try {
        KvDLLPath("NoSuchModule", module);
        ADD_FAILURE();
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "KvDLLPath: module NoSuchModule not found");
    }
    try {
        KvDLLPath("%s%n", module);  // outside text is never a format
        ADD_FAILURE();
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "KvDLLPath: module %s%n not found");
    }

    const std::string project = KvProjectPath();
    EXPECT_EQ(project.back(), '/');
    KvSetProjectPath("/tmp/proj/");
    EXPECT_STREQ(KvProjectPath(), "/tmp/proj/");
    char out[KV_MAX_PATH];
    // KvProjectAbsolutePath joins onto the project folder and KvProgramAbsolutePath onto the
    // program folder. KvRelativePath strips whichever of the two contains the path, else returns
    // false and leaves the path unchanged.
    KvProjectAbsolutePath(out, "a.kdp");
    EXPECT_STREQ(out, "/tmp/proj/a.kdp");
    KvProgramAbsolutePath(out, "Kvbase.ini");
    EXPECT_EQ(std::string(out), program + "Kvbase.ini");
    EXPECT_TRUE(KvRelativePath(out, "/tmp/proj/sub/a.mvl"));
    EXPECT_STREQ(out, "sub/a.mvl");
    EXPECT_TRUE(KvRelativePath(out, (program + "x.dll").c_str()));
    EXPECT_STREQ(out, "x.dll");
    EXPECT_FALSE(KvRelativePath(out, "/elsewhere/a"));
    EXPECT_STREQ(out, "/elsewhere/a");
    // An empty folder (a project named by a bare file name) is the current folder: paths
    // below it are made relative, others are not.
    KvSetProjectPath("");
    const std::string current = std::filesystem::current_path().string() + "/";
    EXPECT_EQ(std::string(KvProjectPath()), current);
    EXPECT_TRUE(KvRelativePath(out, (current + "sub/a.mvd").c_str()));
    EXPECT_STREQ(out, "sub/a.mvd");
    EXPECT_FALSE(KvRelativePath(out, "/elsewhere/a"));
    KvSetProjectPath(project.c_str());
}

// m_Folder is declared before m_Root, so it is built first and m_Root can call Path() in its
// initializer. Reordering these members would read an unconstructed folder.
class FileSystemPaths : public ::testing::Test {
protected:
    void SetUp() override { m_Project = KvProjectPath(); }
    void TearDown() override { KvSetProjectPath(m_Project.c_str()); }
    kvtest::TempDir m_Folder;
    const std::string m_Root = m_Folder.Path();
    std::string m_Project;
};

TEST_F(FileSystemPaths, FindFileTriesProjectProgramListThenCurrentFolder) {
    std::filesystem::create_directories(m_Root + "/a");
    std::filesystem::create_directories(m_Root + "/b");
    std::filesystem::create_directories(m_Root + "/p");
    std::ofstream(m_Root + "/b/only.txt") << "b";
    // The list is split on ';'. Each entry is used exactly as written, backslash included, and
    // joined to the name with '/', as the expected result shows.
    const std::string list = m_Root + "/a;" + m_Root + "\\b";
    char out[KV_MAX_PATH];
    EXPECT_TRUE(KvFindFilePath(out, "only.txt", list.c_str()));
    EXPECT_EQ(std::string(out), m_Root + "\\b/only.txt");

    // The project folder comes first.
    std::ofstream(m_Root + "/p/only.txt") << "p";
    KvSetProjectPath((m_Root + "/p/").c_str());
    EXPECT_TRUE(KvFindFilePath(out, "only.txt", list.c_str()));
    EXPECT_EQ(std::string(out), m_Root + "/p/only.txt");

    // Folders are not files; an empty list entry is no root folder.
    std::filesystem::create_directories(m_Root + "/a/dir.txt");
    // A folder named dir.txt is not a match. On failure the output holds the bare name.
    EXPECT_FALSE(KvFindFilePath(out, "dir.txt", (m_Root + "/a;;").c_str()));
    EXPECT_STREQ(out, "dir.txt");
    EXPECT_FALSE(KvFindFilePath(out, "none.txt", nullptr));
    EXPECT_STREQ(out, "none.txt");

    const std::string absolute = m_Root + "/b/only.txt";
    // An absolute name that exists is returned as itself and the list is not needed.
    EXPECT_TRUE(KvFindFilePath(out, absolute.c_str(), nullptr));
    EXPECT_EQ(std::string(out), absolute);
}

TEST_F(FileSystemPaths, CreatePathMakesOnlyMissingLevels) {
    std::filesystem::create_directories(m_Root + "/x");
    std::ofstream(m_Root + "/x/keep.txt") << "k";
    // Either separator works. Only the missing levels y and z are created, and the existing
    // keep.txt is left alone.
    KvCreatePath((m_Root + "\\x\\y\\z").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(m_Root + "/x/y/z"));
    EXPECT_TRUE(std::filesystem::exists(m_Root + "/x/keep.txt"));
    KvCreatePath((m_Root + "/x/y/z").c_str());  // exists: nothing to do

    // Only the folder part is created; the final component is taken to be a file name and is not
    // made.
    KvCreateFilePath((m_Root + "/f/g/file.txt").c_str());
    EXPECT_TRUE(std::filesystem::is_directory(m_Root + "/f/g"));
    EXPECT_FALSE(std::filesystem::exists(m_Root + "/f/g/file.txt"));
    KvCreateFilePath("C:file.txt");  // nothing: no folder part
    KvCreateFilePath("file.txt");

    // A file in the way: the level that could not be made is named.
    std::ofstream(m_Root + "/blocker") << "b";
    try {
        KvCreatePath((m_Root + "/blocker/sub").c_str());
        ADD_FAILURE();
    } catch (const KvException& e) {
        // The message names the level that failed, here the file blocker, rather than the full
        // requested path.
        EXPECT_EQ(std::string(e.what()), "Error creating directory " + m_Root + "/blocker");
    }
}

}  // namespace
