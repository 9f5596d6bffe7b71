/*
 * Tests how plug-in shared libraries are found and loaded: frame grabbers chosen by the name
 * before a colon, digital I/O devices, command interpreters, and the mapping of system library
 * names to .so file names. The Loader fixture makes bin/loader-fixtures the project folder for
 * each test and restores the previous one afterwards. LoadedP asks the loader whether a library is
 * still open, so a test can check that a plug-in which produced nothing was closed again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/module.h"
#include "services/kernel/paths.h"
#include "services/kernel/plugin.h"

namespace {

// The fixture plug-ins live in bin/loader-fixtures (the tests run in bin), which these tests
// make the project folder; the previous project folder comes back afterwards.
class Loader : public ::testing::Test {
protected:
    void SetUp() override {
        m_SavedProject = KvProjectPath();
        KvSetProjectPath((std::string(KvProgramPath()) + "loader-fixtures/").c_str());
    }
    void TearDown() override { KvSetProjectPath(m_SavedProject.c_str()); }

private:
    std::string m_SavedProject;
};

bool LoadedP(const char* fileName) {
    return detail::FindLoadedModule(fileName) != nullptr;
}

}  // namespace

// The name before the first colon matches in any case, and everything after it, later colons
// included, reaches the grabber, which echoes it in its name.
TEST_F(Loader, FrameGrabberNameIgnoresCaseAndGetsTheParametersAfterTheColon) {
    for (const char* text : {"MIL5:abc:d", "mil5:abc:d", "Mil5:abc:d"}) {
        std::unique_ptr<KvFrameGrabber> grabber(KvInitFrameGrabber(text));
        ASSERT_NE(grabber, nullptr) << text;
        EXPECT_STREQ(grabber->GetName(), "fixture:abc:d");
        unsigned char frame[8] = {};
        EXPECT_NE(grabber->Grab(frame), 0);
        EXPECT_EQ(frame[7], 7);
    }
    std::unique_ptr<KvFrameGrabber> empty(KvInitFrameGrabber("mIL5:"));
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty->GetName(), "fixture:");
}

// Texts without a colon or with an empty, unknown or over-long name give null, as does a null
// pointer, rather than an exception.
TEST_F(Loader, FrameGrabberTextsThatNameNoPluginGiveNull) {
    const std::string longName(300, 'M');
    for (const std::string& text : {std::string(), std::string("MIL5"), std::string("XYZ:abc"),
                                    std::string(":abc"), longName + ":abc", std::string("MIL9:x")})
        EXPECT_EQ(KvInitFrameGrabber(text.c_str()), nullptr) << text;
    EXPECT_EQ(KvInitFrameGrabber(nullptr), nullptr);
}

TEST_F(Loader, FrameGrabberPluginThatGivesNothingIsUnloaded) {
    EXPECT_EQ(KvInitFrameGrabber("MIL6:x"), nullptr);  // no entry point
    EXPECT_EQ(KvInitFrameGrabber("MIL7:x"), nullptr);  // initialiser refuses
    EXPECT_EQ(KvInitFrameGrabber("MIL8:x"), nullptr);  // no library at all
    // The two plug-ins that loaded but gave no grabber must not stay open.
    EXPECT_FALSE(LoadedP("libKvFGMIL6.so"));
    EXPECT_FALSE(LoadedP("libKvFGMIL7.so"));
    EXPECT_EQ(KvInitFrameGrabber("MIL5:refuse"), nullptr);
}

TEST_F(Loader, DigitalIOLoadsTheDeviceLibrary) {
    std::unique_ptr<KvDigitalIO> io(KvInitDigitalIO("Fixture", "lines=8"));
    ASSERT_NE(io, nullptr);
    io->Write(0x5u);
    EXPECT_EQ(io->Read(), 0x5u);
    EXPECT_STREQ(io->GetName(), "fixture");

    // The device's initialiser sees the parameters and can refuse, which also gives null.
    EXPECT_EQ(KvInitDigitalIO("Fixture", "refuse"), nullptr);
    EXPECT_EQ(KvInitDigitalIO("Missing", ""), nullptr);
    // A device name cannot lead into another folder.
    EXPECT_EQ(KvInitDigitalIO("../loader-fixtures/libKvDIOFixture", ""), nullptr);
    EXPECT_EQ(KvInitDigitalIO(nullptr, ""), nullptr);
}

// The .dll form and the .so form name the same file, so the second call returns the first call's
// module and entry point.
TEST_F(Loader, InterpreterIsLookedForInTheProjectFolderFirstAndLoadedOnce) {
    KvInterpreterEntry entry = nullptr;
    void* module = KvLoadInterpreter("KvLoaderInterp.dll", entry);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(nullptr), 1u);  // the project folder's copy

    KvInterpreterEntry again = nullptr;
    EXPECT_EQ(KvLoadInterpreter("libKvLoaderInterp.so", again), module);
    EXPECT_EQ(again, entry);

    KvInterpreterEntry beside = nullptr;
    KvLoadInterpreter("libKvLoaderInterpBin.so", beside);
    ASSERT_NE(beside, nullptr);
    EXPECT_EQ(beside(nullptr), 2u);
}

// A missing entry point throws a plain KvException naming the file as given, while a missing
// library throws KvExcepNotFound naming the .so file it looked for.
TEST_F(Loader, InterpreterFailuresNameThePath) {
    KvInterpreterEntry entry = nullptr;
    try {
        KvLoadInterpreter("KvLoaderNoEntry.dll", entry);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound&) {
        ADD_FAILURE() << "wrong exception type";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "KvdeskMainInterpreterLoop not found in KvLoaderNoEntry.dll");
    }
    try {
        KvLoadInterpreter("NoSuchInterpreter.dll", entry);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound& e) {
        EXPECT_STREQ(e.what(), "libNoSuchInterpreter.so not found (error 2)");
    }
}

// A .dll ending in any case becomes .so with lib before the file name, keeping any folder; a name
// already ending in .so stays as it is, and one without extension gains both.
TEST(ModuleNames, SystemNamesBecomeSharedLibraryFiles) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"Morvel.dll", "libMorvel.so"},
        {"Morvel.DLL", "libMorvel.so"},
        {"a/b/Morvel.dll", "a/b/libMorvel.so"},
        {"Qelk", "libQelk.so"},
        {"a\\Morvel.dll", "a\\libMorvel.so"},
        {"/x/libMorvel.so", "/x/libMorvel.so"},
        {"x.SO", "x.SO"},
        {"my.lib.dll", "libmy.lib.so"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::ModuleFileName(c.name), c.file) << c.name;
    // PathFileName cuts after the last slash, backslash or drive colon; PathExtension looks only
    // at the file name, so a dot in a folder gives none.
    EXPECT_EQ(detail::PathFileName("C:\\work\\boards\\a.kdp"), "a.kdp");
    EXPECT_EQ(detail::PathFileName("boards/a.kdp"), "a.kdp");
    EXPECT_EQ(detail::PathFileName("C:a.kdp"), "a.kdp");
    EXPECT_EQ(detail::PathExtension("dir.v2/notes"), "");
    EXPECT_EQ(detail::PathExtension("Notes.TXT"), ".TXT");
}
