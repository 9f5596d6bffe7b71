// Registration and the natives of runtime/library.h, and the start-up's choice of dump.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/interpreter.h"
#include "runtime/library.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "runtime/symbols.h"
#include "runtime/tests/dump_builder.h"
#include "runtime/tests/script_system.h"
#include "services/kernel/attrib.h"
#include "services/kernel/clock.h"
#include "services/kernel/memory.h"
#include "services/kernel/paths.h"
#include "services/kernel/value.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {

// A counted text a native made, taken over.
std::string Taken(char* text) {
    // Natives return text that the caller owns: the text is copied into a string, then released
    // with KvFree.
    std::string copy = text;
    KvFree(text);
    return copy;
}

// Does the same for 64-bit time values that natives allocate.
std::uint64_t Time(std::uint64_t* value) {
    const std::uint64_t copy = *value;
    KvFree(value);
    return copy;
}

TEST(Library, EveryNameIsRegistered) {
    static const char* const names[] = {
        "CPPExceptionWhat",
        "CPPKvExceptionWhat",
        "Exit",
        "FNDAP",
        "FNDASBase",
        "FNDASEnd",
        "FNDAcum",
        "FNDBackTrace",
        "FNDCSP",
        "FNDCStart",
        "FNDCharCatStr",
        "FNDCharToStr",
        "FNDClo",
        "FNDClock",
        "FNDCodeLabelDesp",
        "FNDCodeLabelPrint",
        "FNDCodeLabelRef",
        "FNDCodeLabelRelRef",
        "FNDCreateCode",
        "FNDDelCodeLabel",
        "FNDDelString",
        "FNDERHActBlk",
        "FNDERHFree",
        "FNDERHList",
        "FNDERHSize",
        "FNDERSBase",
        "FNDERSEnd",
        "FNDERSP",
        "FNDFalse",
        "FNDFindCode",
        "FNDFindNode",
        "FNDFindNodeType",
        "FNDGC",
        "FNDGC1",
        "FNDGetNodeType",
        "FNDHBase",
        "FNDHEnd",
        "FNDHP",
        "FNDHeapStatus",
        "FNDInsertND1",
        "FNDJP",
        "FNDLoadReference",
        "FNDLoadString",
        "FNDMemoryStatus",
        "FNDNArgs",
        "FNDNULL",
        "FNDNewBackTrace",
        "FNDNewCodeLabel",
        "FNDNil",
        "FNDPreDelCode",
        "FNDPrintCode",
        "FNDPrintCons",
        "FNDPrintReal",
        "FNDPrintString",
        "FNDPrintVector",
        "FNDReadDump",
        "FNDRealToInteger",
        "FNDReferencePrint",
        "FNDSaveReference",
        "FNDSaveString",
        "FNDSetCodeLabel",
        "FNDSetCodeLabelKvValue",
        "FNDSetDebug",
        "FNDStdPrint",
        "FNDStrCat",
        "FNDStrCatChar",
        "FNDStrCmpNoCase",
        "FNDStrCpy",
        "FNDStrGetChar",
        "FNDStrSetChar",
        "FNDStrSubString",
        "FNDSubstituteCode",
        "FNDSubstituteCodes",
        "FNDSwapAddress",
        "FNDSwapCodes",
        "FNDSystem",
        "FNDSystemEx",
        "FNDTrue",
        "FNDUnbound",
        "FNDUnsafeStrGetChar",
        "FNDUnsafeStrSetChar",
        "FNDWriteDump",
        "HashPos",
        "MvlAddFileTimeReal",
        "MvlAddTime",
        "MvlCInterfaceClosure",
        "MvlCMPTime",
        "MvlCStdPrint",
        "MvlCloseStream",
        "MvlCompletScanLine",
        "MvlDelStreamFormat",
        "MvlDocScanner1",
        "MvlEOF",
        "MvlExceptionHandler",
        "MvlFileTime",
        "MvlFindRebuildCode",
        "MvlFindRebuildCodes",
        "MvlFlush",
        "MvlGCount",
        "MvlGetCString",
        "MvlGetCStringArray",
        "MvlGetCStringBlk",
        "MvlGetCWD",
        "MvlGetCommandLine",
        "MvlGetElementsCnt",
        "MvlGetFmtMode",
        "MvlGetFormatFill",
        "MvlGetFormatFlags",
        "MvlGetFormatPrecision",
        "MvlGetFormatWidth",
        "MvlGetKey",
        "MvlGetMaxElements",
        "MvlGetScanCharNumber",
        "MvlGetScanLineNumber",
        "MvlGetStrStreamString",
        "MvlGetStreamFormat",
        "MvlHelp",
        "MvlInitMorvel",
        "MvlInputStrStream",
        "MvlIntern1",
        "MvlKeyHit",
        "MvlLoadLibrary",
        "MvlLoadMemBlock",
        "MvlLoadStream",
        "MvlMakeConsoleStream",
        "MvlMakeFStream",
        "MvlMakeStdStream",
        "MvlNextElementP",
        "MvlNodeStdPrint",
        "MvlOutputStrStream",
        "MvlPrintAddress",
        "MvlPrintApply",
        "MvlPrintChar",
        "MvlPrintInt",
        "MvlPrintNodeRef",
        "MvlPrintReadable",
        "MvlPrintReal",
        "MvlPrintString",
        "MvlPrintSymbol",
        "MvlProgramPath",
        "MvlProjectPath",
        "MvlPutBack",
        "MvlReadByte",
        "MvlReadInt",
        "MvlReadLine",
        "MvlReadTxtInt",
        "MvlReadTxtReal",
        "MvlSChar",
        "MvlSaveMemBlock",
        "MvlSaveStream",
        "MvlScanLine",
        "MvlScanner1",
        "MvlSeekStream",
        "MvlSetElementsCnt",
        "MvlSetFmtMode",
        "MvlSetFormatFill",
        "MvlSetFormatFlags",
        "MvlSetFormatPrecision",
        "MvlSetFormatWidth",
        "MvlSetMaxElements",
        "MvlSetScanCharNumber",
        "MvlSetScanLineNumber",
        "MvlSetStreamFormat",
        "MvlSleep",
        "MvlStreamDelete",
        "MvlSubFileTime",
        "MvlSubTime",
        "MvlSymKeyword",
        "MvlSymbolTable",
        "MvlTellStream",
        "MvlThrowKvException",
        "MvlWaitInspection",
        "MvlWaitingToStop",
        "MvlWriteByte",
        "MvlWriteInt",
        "MvlWriteString",
        "Test",
        "strcmp",
        "strlen",
    };
    // The list's length is pinned, so a dropped or duplicated entry shows up as a count mismatch.
    ASSERT_EQ(std::size(names), 179u);
    for (const char* name : names) EXPECT_TRUE(KvExistValue(const_cast<char*>(name))) << name;
    // FNDNULL is registered with address 0, which node-type registrations use to mean "no
    // function".
    EXPECT_EQ(detail::ValueAddress("FNDNULL"), 0u);
    // The registry holds a native entry that wraps KvClock, not KvClock itself.
    EXPECT_EQ(detail::ValueAddress("FNDClock"), MvlNativeEntry("FNDClock", &KvClock));
}

TEST(Library, TimeValues) {
    std::uint64_t one = 1, two = 2, big = 0xFFFFFFFFFFFFFFFFull;
    EXPECT_EQ(MvlCMPTime(&one, &two), -1);
    EXPECT_EQ(MvlCMPTime(&two, &two), 0);
    EXPECT_EQ(MvlCMPTime(&two, &one), 1);
    // big - one is 0xFFFFFFFFFFFFFFFE, which read as a signed number is -2, so big compares as
    // smaller than one.
    EXPECT_EQ(MvlCMPTime(&big, &one), -1);        // the difference read as a signed number
    // Maximum + 2 wraps to 1, and 1 - 2 wraps to the maximum.
    EXPECT_EQ(Time(MvlAddTime(&big, &two)), 1u);  // wraps
    EXPECT_EQ(Time(MvlSubTime(&one, &two)), big);
    std::uint64_t second = 10000000, none = 0;
    // File times count 100 ns units, so 10000000 is one second and the difference comes back as
    // 1.0 second.
    EXPECT_EQ(MvlSubFileTime(&second, &none), 1.0);
    EXPECT_EQ(MvlSubFileTime(&none, &second), -1.0);
    // Adding 1.5 s gives 10000000 + 15000000 = 25000000. Adding -5 s would go below zero, and the
    // result is 0 instead of a wrapped value.
    EXPECT_EQ(Time(MvlAddFileTimeReal(&second, 1.5)), 25000000u);
    EXPECT_EQ(Time(MvlAddFileTimeReal(&second, -5)), 0u);
}

TEST(Library, FileTimes) {
    kvtest::TempDir folder;
    const std::string a = folder / "a", b = folder / "b";
    kvtest::WriteAll(a, "x");
    kvtest::WriteAll(b, "y");
    // 2001-09-09 01:46:40 UTC and one second later, with 250 ns.
    const struct timespec at[2] = {{1000000000, 0}, {1000000000, 0}};
    const struct timespec later[2] = {{1000000001, 250}, {1000000001, 250}};
    ASSERT_EQ(utimensat(AT_FDCWD, a.c_str(), at, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, b.c_str(), later, 0), 0);
    std::uint64_t access = 0, write = 0, writeB = 0;
    EXPECT_EQ(MvlFileTime(a.c_str(), nullptr, &access, &write), 1);
    // The write time is in 100 ns units counted from 1601: 11644473600 is the number of seconds
    // from 1601 to 1970.
    EXPECT_EQ(write, (1000000000ull + 11644473600ull) * 10000000ull);
    EXPECT_EQ(access, write);
    EXPECT_EQ(MvlFileTime(b.c_str(), nullptr, nullptr, &writeB), 1);
    // One second plus 250 ns is 10000000 + 2.5 units. The half unit is dropped, giving 10000002.
    EXPECT_EQ(writeB - write, 10000002u);
    std::uint64_t creation = 0;
    MvlFileTime(a.c_str(), &creation, nullptr, nullptr);
    EXPECT_NE(creation, 0u);
    const std::string missing = folder / "missing";
    // A missing file makes the native throw, with the path in the message.
    EXPECT_EQ(ThrownMessage([&] { MvlFileTime(missing.c_str(), nullptr, nullptr, nullptr); }),
              "Error Opening File " + missing);
}

TEST(Library, TextsAndPaths) {
    // The block holds "abc", a terminator, then "def" at offset 4.
    char block[16] = "abc\0def";
    const char* address = block + 4;
    char words[8];
    const auto word = std::uint32_t(
        reinterpret_cast<std::uintptr_t>(std::strcpy(static_cast<char*>(KvLowMAlloc(4)), "low")));
    // The address of a low-arena text is stored as a 32-bit word at offset 4. MvlGetCStringBlk
    // reads that word and follows it to "low".
    std::memcpy(words + 4, &word, 4);
    EXPECT_EQ(Taken(MvlGetCString(block)), "abc");
    EXPECT_EQ(Taken(MvlGetCStringArray(address, 0)), "def");
    EXPECT_EQ(Taken(MvlGetCStringBlk(words, 4)), "low");
    KvFree(reinterpret_cast<void*>(std::uintptr_t(word)));
    EXPECT_EQ(Taken(MvlProgramPath()), KvProgramPath());
    EXPECT_EQ(Taken(MvlProjectPath()), KvProjectPath());
    const char* argv[] = {"/opt/k/Kvterm", "a b", "say \"hi\"", "c"};
    KvSetCommandLine(4, argv);
    // Arguments that contain spaces are put in quotes, and inner quotes are escaped with a
    // backslash. Arguments without spaces are left as they are.
    EXPECT_EQ(Taken(MvlGetCommandLine()), "/opt/k/Kvterm \"a b\" \"say \\\"hi\\\"\" c");

    // The folder's name is held whole, however long; '/' is appended once.
    const auto here = std::filesystem::current_path();
    kvtest::TempDir folder;
    std::string deep = folder / "";
    for (int i = 0; i < 6; ++i) {
        deep.append(50, char('a' + i));
        deep += '/';
    }
    std::filesystem::create_directories(deep);
    // The path is well over 300 characters, so it shows the folder name is not cut short.
    ASSERT_GT(deep.size(), 300u);
    for (const std::string& cwd : {deep, std::string("/")}) {
        std::filesystem::current_path(cwd);
        // For "/", the slash that is already there is not doubled.
        EXPECT_EQ(Taken(MvlGetCWD()), cwd);
    }
    std::filesystem::current_path(here);
}

TEST(Library, ThrownTextsAreMessagesNotFormats) {
    // The text is taken as it is: "%s" and "%n" are not treated as format directives.
    EXPECT_EQ(ThrownMessage([] { MvlThrowKvException("100% %s %n sure"); }), "100% %s %n sure");
    const KvExcepIOError io("disk %d", 7);
    // KvExcepIOError does format its arguments, so "disk %d" with 7 becomes "disk 7".
    EXPECT_EQ(Taken(CPPKvExceptionWhat(&io)), "disk 7");
    const std::bad_alloc standard;
    EXPECT_EQ(Taken(CPPExceptionWhat(&standard)), "std::bad_alloc");
}

TEST(Library, ExtensionLibrariesRegisterNativesThatCodeCallsByName) {
    EXPECT_EQ(ThrownMessage([] { MvlLoadLibrary("MorvelNoSuchLibrary.dll"); }),
              "No se ha encontrado la librería MorvelNoSuchLibrary.dll");
    try {
        // A name without an extension is not found either, and throws KvExcepNotFound.
        MvlLoadLibrary("MorvelNoSuchLibrary");
        ADD_FAILURE() << "loaded";
    } catch (const KvExcepNotFound&) {
    }

    const std::uint32_t number = MvlLoadLibrary("MorvelTestExtension.dll");
    EXPECT_NE(number, 0u);
    // The ".dll" name and the platform's "lib….so" name load the same library and return the same
    // number.
    EXPECT_EQ(MvlLoadLibrary("libMorvelTestExtension.so"), number);
    TestDumpBuilder b;
    const auto B = TestDumpBuilder::Byte;
    // The code pushes its argument, calls the extension's native through a relative reference that
    // is resolved by name, drops the argument and returns. So 21 comes back as 42.
    const FNDCell code =
        b.Code("System$Code", {B(0xFF), B(0x74), B(0x24), B(0x04),  // push [esp+4]
                               B(0xE8), b.Dir('r', b.Name("MorvelTestExtension$Twice")), B(0x83),
                               B(0xC4), B(0x04), B(0xC3)});
    EXPECT_EQ(MvlTheEngine().Call(FNDWord(code)[2], {21}), 42u);
}

TEST(Library, CodeToRebuildIsFoundInHeapOrder) {
    TestScriptSystem system;
    const auto info = [](bool select, int version) {
        FNDCell node;
        FNDAlloc(&node, select ? 6 : 4);
        FNDCell* w = FNDWord(node);
        w[0] = select ? MvlScriptTags.SelectCodeInf : MvlScriptTags.TypeCoercionInf;
        for (int k = 1; k < (select ? 6 : 4); ++k) w[k] = FNDNil;
        w[select ? 5 : 3] = FNDFixnum(version);
        return node;
    };
    const auto code = [](FNDCell information) {
        FNDCell node;
        FNDAlloc(&node, 3);
        FNDWord(node)[0] = FNDTags.FunClosure;
        FNDWord(node)[1] = information;
        FNDWord(node)[2] = 0;
        return node;
    };
    // With collections blocked, no node moves, and heap order stays the order of allocation.
    detail::NoCollections still;
    const FNDCell fresh = code(info(true, 9));
    const FNDCell old1 = code(info(true, 3));
    const FNDCell old2 = code(info(false, 4));
    const FNDCell noInfo = code(FNDNil);
    (void)fresh;
    (void)noInfo;
    // The first closure in heap order whose information version is below 5 is old1 (version 3).
    // The fresh closure (version 9) and the closure with no information are skipped.
    EXPECT_EQ(MvlFindRebuildCode(5), old1);
    // No version is below 3: old1 is exactly 3 and old2 is 4.
    EXPECT_EQ(MvlFindRebuildCode(3), FNDNil);
    FNDCell vectors[3];
    for (int n = 0; n < 3; ++n) {
        FNDAlloc(&vectors[n], 2 + n);
        FNDWord(vectors[n])[0] = FNDTags.Vector;
        FNDWord(vectors[n])[1] = FNDFixnum(n);
        for (int k = 0; k < n; ++k) FNDWord(vectors[n])[2 + k] = FNDNil;
    }
    // The return value is the number of closures stored. An empty vector stores none.
    EXPECT_EQ(MvlFindRebuildCodes(5, vectors[0]), 0);
    EXPECT_EQ(MvlFindRebuildCodes(5, vectors[1]), 1);
    EXPECT_EQ(FNDWord(vectors[1])[2], old1);
    // With limit 10, fresh (9) and old1 (3) fill both slots, so old2 is not stored.
    EXPECT_EQ(MvlFindRebuildCodes(10, vectors[2]), 2);  // full: the third is not stored
    EXPECT_EQ(FNDWord(vectors[2])[2], fresh);
    EXPECT_EQ(FNDWord(vectors[2])[3], old1);
    // With limit 5, fresh does not count, so old1 and old2 fill the two slots.
    EXPECT_EQ(MvlFindRebuildCodes(5, vectors[2]), 2);
    EXPECT_EQ(FNDWord(vectors[2])[3], old2);
}

TEST(Library, TheDumpIsChosenAndStoredInTheProject) {
    struct Case {
        const char* attribute;  // null: none
        std::vector<const char*> arguments;
        const char* chosen;
    } cases[] = {
        {"a.mvd", {"/v", "x.mvd.bak", "B.MVD", "c.mvd"}, "B.MVD"},
        {"a.mvd", {"x.mvd.bak", "/d=e.mvd"}, "a.mvd"},
        {nullptr, {}, "Morvel.MVD"},  // no display server: the dialog counts as cancelled
    };
    for (const Case& c : cases) {
        KvProject.Clean();
        if (c.attribute != nullptr) KvProject.Get("Morvel/DumpFile").Set(c.attribute);
        std::vector<const char*> argv{"prog"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        KvSetCommandLine(int(argv.size()), argv.data());
        EXPECT_EQ(detail::ChooseDumpPath(), c.chosen);
        // The chosen path is written back to the project under Morvel/DumpFile.
        EXPECT_STREQ(KvProject.GetString("Morvel/DumpFile"), c.chosen);
    }
    // The project is cleaned so the last case's attribute does not reach other tests.
    KvProject.Clean();
}

}  // namespace
