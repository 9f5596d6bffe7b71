/*
 * Tests writing and reading dumps. Heaps made with TestDumpBuilder are either written and compared
 * byte for byte, or read back and run through the engine. A dump assembled by hand in HandDump is
 * then damaged one field at a time and truncated at every length. Every refused read is checked
 * through a MachineState taken beforehand: the heap pointers, the return stack pointer, the
 * collection counter and the memory in use must all be as they were. The fixture routes output
 * into strings, records message boxes and unbinds type information after each test.
 */
#include "runtime/dump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dump_builder.h"
#include "runtime/code.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"
#include "services/platform/box.h"
#include "services/platform/low_arena.h"
#include "services/testing/temp_files.h"

namespace {

// Four bytes, lowest first, as the dump stores its words: Le(1) is 01 00 00 00.
std::string Le(std::uint32_t w) {
    const char bytes[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
    return std::string(bytes, 4);
}

// Names and function texts carry their terminating NUL in the file.
std::string Text(const std::string& text) {
    return text + std::string(1, '\0');
}

// The length 17 keeps the trailing NUL, which the one-argument constructor would drop.
const std::string kMagic("VEVAR2_I486_DUMP\0", 17);

std::string Print(FNDCell cell) {
    std::ostringstream out;
    FNDPrintCell(out, cell);
    return out.str();
}

// Word 1 holds the count as a fixnum and the elements start at word 2, so a count of 12 yields
// w[2] through w[13].
std::vector<FNDCell> Elements(FNDCell vector) {
    const FNDCell* w = FNDWord(vector);
    return std::vector<FNDCell>(w + 2, w + 2 + FNDFixnumValue(w[1]));
}

// Word 2 of a code-bearing node is the entry address that the engine calls.
std::uint32_t EntryOfCell(FNDCell code) {
    return FNDWord(code)[2];
}

// memcpy because the address need not be aligned, for example the operand right after an opcode
// byte at entry + 1.
std::uint32_t SlotAtIndex(std::uint32_t address) {
    std::uint32_t value;
    std::memcpy(&value, FNDWord(address), 4);
    return value;
}

// Narrowed to 32 bits, the width of the words the engine takes and returns.
std::uint32_t ValueOf(const char* name) {
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(KvGetValue(const_cast<char*>(name))));
}

// A text in the low arena, as guest code passes texts.
struct LowText {
    // Copies the text with its NUL; the destructor hands the memory back.
    explicit LowText(const char* text) : p(static_cast<char*>(KvLowMAlloc(std::strlen(text) + 1))) {
        std::strcpy(p, text);
    }
    ~LowText() { KvFree(p); }
    std::uint32_t Word() const { return FNDAddress(p); }
    char* p;
};

// What a read must leave as it was when it fails. Collections stay refused meanwhile, so that
// the read's own collection does not move the heap.
struct MachineState {
    // Declared first, so the lock is taken before the fields below capture the state they compare.
    detail::NoCollections noCollections;
    std::uint32_t base = FNDHBase, top = FNDHP, ersp = FNDERSP, disabled = FNDGCDisable;
    // Memory in use outside the heap: a failed read that keeps any block or text shows up here.
    std::size_t memory = KvGetMemSz();
    void ExpectSame(const std::string& what) const {
        EXPECT_EQ(FNDHBase, base) << what;
        EXPECT_EQ(FNDHP, top) << what;
        EXPECT_EQ(FNDERSP, ersp) << what;
        EXPECT_EQ(FNDGCDisable, disabled) << what;
        EXPECT_EQ(KvGetMemSz(), memory) << what;
    }
};

class Dump : public ::testing::Test {
protected:
    void SetUp() override {
        FNDSetOutput(&out);
        FNDSetErrorOutput(&err);
    }
    // Cleared so that no later test writes into this fixture's streams after they are destroyed.
    void TearDown() override {
        FNDSetOutput(nullptr);
        FNDSetErrorOutput(nullptr);
        // Type information read from a dump points into that dump's heap.
        for (FNDDescriptor* d = FNDFirstDescriptor(); d != nullptr; d = d->Next) {
            // Each descriptor is unbound, so the next test never follows a pointer into a heap
            // that is gone.
            d->TypeInfo = FNDUnboundCell;
        }
    }

    std::ostringstream out, err;
    kvtest::TempDir folder;
    KvRecordingBoxHandler boxes;
};

TEST_F(Dump, OneStringNodeByteForByte) {
    const std::string path = folder / "ab.mvd";
    {
        TestDumpBuilder b;
        // The builder goes out of scope before the read, which lowers the collection counter it
        // raised.
        b.Write(path, b.String("ab"));
    }
    // The bytes are the magic, header counts, the one type record with its four texts, the heap
    // word count 2, the string node's tag and its text written as length 3 with a, b, NUL, then a
    // zero before the start cell 0.
    const std::string expected = kMagic + Le(0) + Le(1) + Text("System$String") + Le(0) + Le(1) +
                                 Le(0) + Le(0x00554E03) + Le(0) + Text("ExtData:FNDDelString") +
                                 Text("ExtData:FNDSaveString") + Text("FNDLoadString") +
                                 Text("ExtData:FNDPrintString") + Le(2) + Le(0x80000003) + Le(3) +
                                 std::string("ab\0", 3) + std::string(1, '\0') + Le(0);
    EXPECT_EQ(kvtest::ReadAll(path), expected);
    EXPECT_EQ(out.str(),
              "Numero de códigos: 0\nNumero de descriptores: 1\nEscribir Tabla de descriptor\n"
              "Escribir Heap\nEscribir tabla de referencias C\n");

    FNDInit();
    const FNDCell start = FNDReadDump(path.c_str());
    // The start offset 0 becomes the address of the first node at the heap base.
    EXPECT_EQ(start, FNDHBase);
    // 8 bytes are the string node's two words; the text itself is held outside the heap.
    EXPECT_EQ(FNDHP - FNDHBase, 8u);
    EXPECT_EQ(FNDWord(start)[0], FNDTags.String);
    EXPECT_EQ(Print(start), "ab");
    EXPECT_TRUE(KvLowArenaP(FNDWord(FNDWord(start)[1])));  // a new counted copy
}

TEST_F(Dump, RoundTripKeepsNodesCodeAndSharedBlocks) {
    const std::string path = folder / "round.mvd";
    std::uint32_t sixIndex = 0;
    {
        TestDumpBuilder b;
        const auto B = TestDumpBuilder::Byte;
        const FNDCell list = b.List({FNDFixnum(1), FNDFixnum(2), FNDFixnum(3)});
        // B8 with the four bytes of 6 loads the result register, and C3 returns, so a call to six
        // gives 6.
        const FNDCell six = b.Code("System$Code", {B(0xB8), B(6), B(0), B(0), B(0), B(0xC3)});
        const FNDCell seven =
            b.Code("System$Code", {B(0xE8), b.Dir('r', b.CodeAt(six, 0)), B(0x40), B(0xC3)});
        const FNDCell closure = b.Closure("System$FunClosure", seven);
        const FNDCell compare =
            b.Code("System$ProcClosure", {B(0xE9), b.Dir('r', b.Name("FNDStrCmpNoCase"))});
        // Embeds list's cell in the code; after the read, calling text must return the list at its
        // new address.
        const FNDCell text = b.Code("System$Code", {B(0xB8), b.Dir('L', list), B(0xC3)});
        const FNDCell env =
            b.Node("System$EnvBlock", {FNDFixnum(2), FNDFixnum(7), FNDFixnum(8), 99});
        const FNDCell start =
            b.Vector({seven, closure, compare, text, b.String("ab"), b.Real(2.5), list,
                      b.Reference(0), b.Label(), env, list + 4, FNDGetNodeType("System$Cons")});
        b.Write(path, start);
        sixIndex = 0;  // six is the first code node of the heap
    }
    // Five code records: six, seven, seven's block again for the closure, compare and text.
    EXPECT_NE(out.str().find("Numero de códigos: 5\n"), std::string::npos) << out.str();
    EXPECT_EQ(err.str(),
              "Warning: No se puede guardar System$EnvBlock\n"
              "Warning: No se puede guardar System$CodeLabel\n");
    // The block of seven (code index 1) is written with seven and again with the closure, both
    // times under index 1.
    const std::string bytes = kvtest::ReadAll(path);
    const std::string sevenRecord = Le(1) + Le(8) + Le(1) + Le(0) + Le(0) + Le(FNDFixnum(1));
    EXPECT_NE(bytes.find(sevenRecord), std::string::npos);
    // The second search starts just past the first hit, proving that the record occurs twice.
    EXPECT_NE(bytes.find(sevenRecord, bytes.find(sevenRecord) + 1), std::string::npos);
    // The call from seven into six: 'r', code index 0, offset 0.
    EXPECT_NE(bytes.find(Le(0x7203) + Le(sixIndex) + Le(0)), std::string::npos);
    // A reference to a C name carries the index 0xFFFFFFFF in place of a code index and is
    // followed by the name.
    EXPECT_NE(bytes.find(Le(0x7203) + Le(0xFFFFFFFF) + Text("FNDStrCmpNoCase")), std::string::npos);

    FNDInit();
    FNDCell other;
    FNDAlloc(&other, 2);  // the reader's heap starts elsewhere than the writer's
    FNDWord(other)[0] = FNDTags.Vector;
    FNDWord(other)[1] = FNDFixnum(0);
    // Measured around the read, so the difference is exactly what the read allocated outside the
    // heap.
    const std::size_t codeBefore = KvGetMemSz();
    const FNDCell start = FNDReadDump(path.c_str());
    const std::size_t read = KvGetMemSz() - codeBefore;
    const std::vector<FNDCell> e = Elements(start);
    ASSERT_EQ(e.size(), 12u);
    MvlEngine& engine = MvlTheEngine();
    EXPECT_EQ(FNDWord(e[0])[0], FNDTags.Code);
    EXPECT_EQ(FNDWord(e[1])[0], FNDTags.FunClosure);
    EXPECT_EQ(EntryOfCell(e[1]), EntryOfCell(e[0]));  // one block again
    EXPECT_EQ(engine.Call(EntryOfCell(e[0])), 7u);
    EXPECT_EQ(engine.Call(EntryOfCell(e[1])), 7u);
    LowText abc("abc"), ABC("ABC"), ab("ab");
    // Case is ignored, so abc and ABC compare equal.
    EXPECT_EQ(engine.Call(EntryOfCell(e[2]), {abc.Word(), ABC.Word()}), 0u);
    // The expected result is NUL minus 'c', the first place where ab and abc differ.
    EXPECT_EQ(std::int32_t(engine.Call(EntryOfCell(e[2]), {ab.Word(), abc.Word()})), -'c');
    EXPECT_EQ(engine.Call(EntryOfCell(e[3])), e[6]);  // the embedded cell follows its node
    EXPECT_EQ(Print(e[3]).rfind("<System$Code:", 0), 0u);
    EXPECT_EQ(Print(e[4]), "ab");
    EXPECT_EQ(Print(e[5]), "2.5");
    EXPECT_EQ(Print(e[6]), "[1,2,3]");
    EXPECT_EQ(FNDWord(e[7])[0], FNDTags.Reference);
    EXPECT_EQ(FNDWord(e[7])[1], 0u);
    // The label node could not be saved, so it reads back with the free type's tag.
    EXPECT_EQ(FNDWord(e[8])[0], FNDGetDescriptor("system$Free")->Tag());
    EXPECT_EQ(Print(e[9]), "(<UNBOUND>,<UNBOUND>,<UNBOUND>)");
    EXPECT_EQ(e[10], e[6] + 4);
    // A type value saved as a cell comes back as the same type value.
    EXPECT_EQ(e[11], FNDGetNodeType("System$Cons"));
    // What the read holds: four blocks (the closure's entry of the code table made none that
    // stays) and the texts of the string nodes.
    const std::uint32_t six = EntryOfCell(e[0]) + 5 + SlotAtIndex(EntryOfCell(e[0]) + 1);
    std::size_t held = 0;
    for (std::uint32_t entry : {six, EntryOfCell(e[0]), EntryOfCell(e[2]), EntryOfCell(e[3])}) {
        held += detail::LowArenaBlockSize(FNDCodeBlock::OfEntry(entry));
    }
    // Steps node by node, 4 bytes per word of each node, and adds the text block of every string
    // node.
    for (std::uint32_t pos = FNDHBase; pos < FNDHP; pos += 4 * FNDNodeWords(FNDWord(pos))) {
        if (FNDWord(pos)[0] == FNDTags.String) {
            held += detail::LowArenaBlockSize(FNDWord(FNDWord(pos)[1]));
        }
    }
    EXPECT_EQ(read, held);
}

TEST_F(Dump, NamesOfADumpAreDefinedAndItsCodeRuns) {
    const std::string path = MORVEL_TEST_DUMPS "/names.mvd";
    FNDInit();
    const FNDCell start = FNDReadDump(path.c_str());
    const std::vector<FNDCell> e = Elements(start);
    ASSERT_EQ(e.size(), 6u);
    MvlEngine& engine = MvlTheEngine();
    const std::uint32_t seven = ValueOf("MorvelTestDump$Seven");
    // The name is defined as the entry of the first code node.
    EXPECT_EQ(seven, EntryOfCell(e[0]));
    EXPECT_EQ(EntryOfCell(e[1]), seven);
    EXPECT_EQ(engine.Call(seven), 7u);
    EXPECT_EQ(engine.Call(EntryOfCell(e[1])), 7u);

    const std::uint32_t compare = ValueOf("MorvelTestDump$Compare");
    EXPECT_EQ(compare, EntryOfCell(e[2]));
    LowText abc("abc"), ABC("ABC");
    EXPECT_EQ(engine.Call(compare, {abc.Word(), ABC.Word()}), 0u);
    EXPECT_EQ(SlotAtIndex(compare + 5), seven);  // an absolute reference into dumped code

    EXPECT_EQ(Print(engine.Call(EntryOfCell(e[3]))), "ab");
    EXPECT_EQ(engine.Call(EntryOfCell(e[4])), FNDGetDescriptor("MorvelTestDump$Point")->Tag());
    EXPECT_EQ(FNDWord(e[5])[0], FNDGetDescriptor("system$Free")->Tag());

    // Reading it again would define the names twice: refused before anything is defined.
    const MachineState before;
    try {
        FNDReadDump(path.c_str());
        ADD_FAILURE() << "read twice";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "Kv value \"MorvelTestDump$Compare\" duplicated");
    }
    before.ExpectSame("second read");
    // The earlier definition survives the refused read.
    EXPECT_EQ(ValueOf("MorvelTestDump$Seven"), seven);
}

TEST_F(Dump, WritingFailuresLeaveTheOldFile) {
    const std::string path = folder / "old.mvd";
    struct Case {
        const char* what;
        std::function<FNDCell(TestDumpBuilder&)> start;
        const char* message;  // null: the message names the file and the address 0x00000100
        bool sizeLimit = false;
    } cases[] = {
        {"reference with an address", [](TestDumpBuilder& b) { return b.Reference(0x1234); },
         "No se puede guardar una referencia que no sea NULL"},
        {"pointer outside the heap",
         [](TestDumpBuilder& b) {
             // 0x100 stored as a cell points outside the heap, and the error must name that
             // address.
             return b.Vector({FNDFixnum(1), 0x100});
         },
         nullptr},
        {"code slot outside the heap",
         [](TestDumpBuilder& b) {
             // The 'L' directive puts 0x100 in a code slot, where the writer must refuse it as
             // well.
             return b.Code("System$Code", {TestDumpBuilder::Byte(0xB8), b.Dir('L', 0x100)});
         },
         nullptr},
        {"file size limit",
         [](TestDumpBuilder& b) { return b.String(std::string(200, 'x').c_str()); }, "", true},
    };
    for (const Case& c : cases) {
        // Rewritten before each case, so every failed write can be shown to leave the old
        // contents.
        kvtest::WriteAll(path, "old");
        TestDumpBuilder b;
        const FNDCell start = c.start(b);
        rlimit saved{};
        if (c.sizeLimit) {
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the process.
            std::signal(SIGXFSZ, SIG_IGN);
            getrlimit(RLIMIT_FSIZE, &saved);
            rlimit small = saved;
            small.rlim_cur = 100;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        // Saved so that each failing write can be shown to restore the stack pointer and the
        // collection counter.
        const std::uint32_t ersp = FNDERSP, disabled = FNDGCDisable;
        try {
            b.Write(path, start);
            ADD_FAILURE() << c.what;
        } catch (const KvException& e) {
            if (c.message == nullptr) {
                EXPECT_NE(std::strstr(e.what(), path.c_str()), nullptr) << e.what();
                EXPECT_NE(std::strstr(e.what(), "0x00000100"), nullptr) << e.what();
                EXPECT_NE(dynamic_cast<const KvExcepIOError*>(&e), nullptr);
            } else if (*c.message == 0) {
                EXPECT_NE(dynamic_cast<const KvExcepIOError*>(&e), nullptr);
                EXPECT_EQ(std::string(e.what()).rfind("Error writing the file \"" + path, 0), 0u)
                    << e.what();
            } else {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        // Restored before the checks, so later cases and tests write without the limit.
        if (c.sizeLimit) setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(FNDERSP, ersp) << c.what;
        EXPECT_EQ(FNDGCDisable, disabled) << c.what;
        EXPECT_EQ(kvtest::ReadAll(path), "old") << c.what;
        // The folder must hold only the old file; any temporary left beside it would be a second
        // entry.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / ""),
                                std::filesystem::directory_iterator()),
                  1)
            << c.what;  // no temporary file left
    }

    // A folder that does not exist: the box, then the same text.
    const std::string missing = folder / "no/such.mvd";
    TestDumpBuilder b;
    try {
        b.Write(missing, b.String("x"));
        ADD_FAILURE() << "written";
    } catch (const KvExcepFileNotFound& e) {
        EXPECT_EQ(e.what(), "Error opening the file \"" + missing + "\"");
    }
    ASSERT_FALSE(boxes.Boxes().empty());
    // The recorded box must show the same text as the exception.
    EXPECT_EQ(boxes.Boxes().back().text, "Error opening the file \"" + missing + "\"");
}

TEST_F(Dump, WithoutAFreeTypeNothingIsWritten) {
    const std::string path = folder / "free.mvd";
    TestDumpBuilder b;
    const FNDCell start = b.String("x");
    // Hide the type for this test: a process cannot unregister one.
    FNDDescriptor* free = FNDGetDescriptor("system$Free");
    char* name = free->Name;
    char hidden[] = "Hidden$Free";
    free->Name = hidden;
    try {
        b.Write(path, start);
        ADD_FAILURE() << "written";
    } catch (const FNDExcepTypeNotFound& e) {
        EXPECT_STREQ(e.what(), "Type system$Free not found");
    }
    free->Name = name;
    // The type is looked up before the file is opened, so no file exists and nothing was printed.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(out.str(), "");
}

TEST_F(Dump, WrongMagicAndMissingFiles) {
    const std::string path = folder / "text.mvd";
    // One letter differs from the magic, and the NULs make the file long enough that only the
    // magic is wrong.
    kvtest::WriteAll(path, "VEVAR2_I486_DUMQ" + std::string(40, '\0'));
    FNDInit();
    const MachineState before;
    try {
        FNDReadDump(path.c_str());
        ADD_FAILURE() << "read";
    } catch (const KvExcepIOError& e) {
        EXPECT_EQ(e.what(), "The \"" + path + "\" is not a VEVAR object file");
    }
    const std::string missing = folder / "none.mvd";
    try {
        FNDReadDump(missing.c_str());
        ADD_FAILURE() << "read";
    } catch (const KvExcepFileNotFound& e) {
        EXPECT_EQ(e.what(), "Error opening the file \"" + missing + "\"");
    }
    before.ExpectSame("magic");
}

// A dump written by hand, field by field, so that each field can be damaged alone:
//   types 0 System$Vector, 1 System$String, 2 System$Code, 3 System$CodeLabel
//   heap: [vector 2: -> string, 5] [string "ab"] [code: info 0, one block]
//   code: B8 <heap slot: the string> E8 <'r' FNDStrCpy> C3 90
struct HandDump {
    std::uint32_t codeCount = 1, codeSize = 40, typeCount = 4;
    std::string stringName = "System$String";
    std::int32_t vectorCells = -1;
    std::uint32_t stringInfo = 16;  // System$String's type information: the string node
    std::uint32_t heapWords = 9;
    // 16 is the byte offset of the string node, right after the vector's four words.
    std::uint32_t vectorTag = 0x80000003, vectorCount = FNDFixnum(2), vectorCell = 16,
                  vectorFixnum = FNDFixnum(5);
    // Tags run 0x80000003 plus 4 per type index: 0x80000007 is type 1. The text is written as
    // length 3 and the bytes a, b, NUL.
    std::uint32_t stringTag = 0x80000007, stringLength = 3;
    std::string stringBytes{"ab\0", 3};
    // codeSz 12 counts the code bytes: B8, four, E8, four, C3, 90. There is one C slot (FNDStrCpy)
    // and one heap slot (the string).
    std::uint32_t codeTag = 0x8000000B, codeIndex = 0, codeSz = 12, cRefSz = 1, refSz = 1;
    std::uint32_t firstRun = FNDFixnum(1), heapSlot = 16, cRefIndex = 0xFFFFFFFF, cRefOffset = 0;
    std::uint32_t lastRun = FNDFixnum(2);
    // Byte offset 0 is the vector, the first node. Nine heap words make 36 bytes, so 36 is the
    // first offset past the heap.
    std::uint32_t start = 0;
    std::string labelPrint = "FNDCodeLabelPrint";

    // The raw count and texts come from the machine's own descriptor, so only the given name,
    // count, information and print text can differ from a valid record.
    static std::string Record(const char* type, const std::string& name, std::int32_t cells,
                              std::uint32_t info, const std::string& print = "") {
        const FNDDescriptor* d = FNDGetDescriptor(type);
        std::string s =
            Text(name) + Le(std::uint32_t(cells)) + Le(d->RawCount) + Le(0) + Le(info) + Le(0);
        for (int f = 0; f < 3; ++f) s += Text(d->Functions[f].Text);
        return s + Text(print.empty() ? d->Functions[3].Text : print);
    }

    std::string Bytes() const {
        std::string s = kMagic + Le(codeCount) + Le(codeSize) + Le(typeCount);
        s += Record("System$Vector", "System$Vector", vectorCells, FNDUnboundCell);
        s += Record("System$String", stringName, 0, stringInfo);
        s += Record("System$Code", "System$Code", 1, FNDUnboundCell);
        s += Record("System$CodeLabel", "System$CodeLabel", 0, FNDUnboundCell, labelPrint);
        s += Le(heapWords);
        s += Le(vectorTag) + Le(vectorCount) + Le(vectorCell) + Le(vectorFixnum);
        s += Le(stringTag) + Le(stringLength) + stringBytes;
        s += Le(codeTag) + Le(FNDFixnum(0)) + Le(codeIndex) + Le(codeSz) + Le(cRefSz) + Le(refSz) +
             Le(0);
        s += Le(firstRun) + "\xB8" + Le(heapSlot) + Le(FNDFixnum(1)) + "\xE8" + Le(0x7203) +
             Le(cRefIndex);
        // A C name follows the index 0xFFFFFFFF; any other index takes an offset into that code.
        s += cRefIndex == 0xFFFFFFFF ? Text("FNDStrCpy") : Le(cRefOffset);
        s += Le(lastRun) + "\xC3\x90";
        return s + std::string(1, '\0') + Le(start);
    }
};

TEST_F(Dump, AHandWrittenDumpReads) {
    const std::string path = folder / "hand.mvd";
    kvtest::WriteAll(path, HandDump().Bytes());
    FNDInit();
    const FNDCell start = FNDReadDump(path.c_str());
    const std::vector<FNDCell> e = Elements(start);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(Print(e[0]), "ab");
    EXPECT_EQ(e[1], FNDFixnum(5));
    // The information offset 16 now points to the read string node.
    EXPECT_EQ(FNDGetDescriptor("System$String")->TypeInfo, e[0]);
    // The code node starts at byte 24, after the vector's 16 bytes and the string's 8.
    const std::uint32_t entry = FNDWord(start + 24)[2];
    // The B8 operand at entry + 1 now holds the string's new address.
    EXPECT_EQ(SlotAtIndex(entry + 1), e[0]);
    // The E8 operand at entry + 6 is relative to the end of the call at entry + 10, so their sum
    // is FNDStrCpy.
    EXPECT_EQ(entry + 10 + SlotAtIndex(entry + 6), ValueOf("FNDStrCpy"));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(Dump, DamagedFieldsAreRefusedAndTheMachineRestored) {
    struct Case {
        const char* what;
        std::function<void(HandDump&)> damage;
        const char* box = nullptr;  // the verification shown first
    } cases[] = {
        {"code count past the file", [](HandDump& d) { d.codeCount = 0x40000000; }},
        {"code size below a header", [](HandDump& d) { d.codeSize = 16; }},
        {"code size past the file", [](HandDump& d) { d.codeSize = 0x7FFFFFF0; }},
        {"type count past the file", [](HandDump& d) { d.typeCount = 0x10000000; }},
        {"type name of 256 characters", [](HandDump& d) { d.stringName = std::string(256, 'x'); }},
        {"pointer count below -1", [](HandDump& d) { d.vectorCells = -2; }},
        {"a variable for a print function", [](HandDump& d) { d.labelPrint = "FNDHP"; }},
        {"type information past the heap", [](HandDump& d) { d.stringInfo = 36; }},
        {"heap shorter than its nodes", [](HandDump& d) { d.heapWords = 8; }},
        {"heap longer than its nodes", [](HandDump& d) { d.heapWords = 10; }, "FNDTagP(*Node)"},
        {"tag of no type", [](HandDump& d) { d.vectorTag = 0x80000003 + 4 * 4; }},
        {"tag that is no tag", [](HandDump& d) { d.vectorTag = FNDFixnum(0); }, "FNDTagP(*Node)"},
        {"count that is no fixnum", [](HandDump& d) { d.vectorCount = 0x10; }},
        {"negative count", [](HandDump& d) { d.vectorCount = FNDFixnum(-1); }},
        {"count past the heap", [](HandDump& d) { d.vectorCount = FNDFixnum(20); }},
        {"cell past the heap", [](HandDump& d) { d.vectorCell = 36; }},
        {"cell into raw words", [](HandDump& d) { d.vectorCell = 20; }},
        {"forwarding mark in a cell", [](HandDump& d) { d.vectorFixnum = 0x80000010; }},
        {"raw words for a delete function", [](HandDump& d) { d.stringTag = 0x8000000F; }},
        {"string of length 0", [](HandDump& d) { d.stringLength = 0; }},
        {"string past the file", [](HandDump& d) { d.stringLength = 0x7FFFFFFF; }},
        {"string without its NUL", [](HandDump& d) { d.stringBytes = "abc"; }},
        {"code index past the table", [](HandDump& d) { d.codeIndex = 1; }},
        {"header not matching the size", [](HandDump& d) { d.codeSz = 16; }},
        {"run past the code", [](HandDump& d) { d.lastRun = FNDFixnum(3); }, "p==lim"},
        {"more heap slots than listed",
         [](HandDump& d) {
             d.cRefSz = 2;
             d.refSz = 0;
         },
         "pRef==(FNDCell**) ((char*) cb->Entry+cb->CodeSz)+cb->CRefSz+cb->RefSz"},
        {"fewer C slots than listed",
         [](HandDump& d) {
             d.cRefSz = 0;
             d.refSz = 2;
         },
         "pCRef==(void***) ((char*) cb->Entry+cb->CodeSz)+cb->CRefSz"},
        {"character in a slot", [](HandDump& d) { d.heapSlot = FNDChar('x'); }},
        {"slot into raw words", [](HandDump& d) { d.heapSlot = 20; }},
        {"reference to code past the table", [](HandDump& d) { d.cRefIndex = 3; }},
        {"reference past the code",
         [](HandDump& d) {
             d.cRefIndex = 0;
             d.cRefOffset = 12;
         }},
        {"start cell past the heap", [](HandDump& d) { d.start = 36; }},
        {"heap larger than the semispace", [](HandDump& d) { d.heapWords = 0x0FFFFFFF; }},
    };
    FNDInit();
    FNDGC();
    for (const Case& c : cases) {
        HandDump dump;
        c.damage(dump);
        const std::string path = folder / (std::string(c.what) + ".mvd");
        kvtest::WriteAll(path, dump.Bytes());
        // Cleared for each case, so the boxes counted belong to this read alone.
        boxes.Clear();
        const MachineState before;
        try {
            FNDReadDump(path.c_str());
            ADD_FAILURE() << c.what;
        } catch (const KvExcepIOError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Damaged dump file \"" + path + "\": ", 0), 0u)
                << c.what << ": " << e.what();
        } catch (const KvExcepOutOfMemory& e) {
            // Collections are refused while reading: the heap has room for what it has free.
            EXPECT_STREQ(e.what(), "FNDAlloc:Out of heap space on node size 268435455") << c.what;
        } catch (const std::exception& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        before.ExpectSame(c.what);
        // A failed read must leave the heap's target size equal to its actual size.
        EXPECT_EQ(FNDHeapTarget, FNDHeapWords) << c.what;
        // The type information a damaged dump would set must be unbound again.
        EXPECT_EQ(FNDGetDescriptor("System$String")->TypeInfo, FNDUnboundCell) << c.what;
        // The damaged print text must not stay in the descriptor.
        EXPECT_STREQ(FNDGetDescriptor("System$CodeLabel")->Functions[3].Text, "FNDCodeLabelPrint");
        if (c.box != nullptr) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
            EXPECT_NE(boxes.Boxes()[0].text.find(c.box), std::string::npos)
                << c.what << ": " << boxes.Boxes()[0].text;
        } else {
            EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
        }
    }
}

TEST_F(Dump, EveryTruncationIsRefused) {
    const std::string whole = HandDump().Bytes();
    FNDInit();
    FNDGC();
    const MachineState before;
    // Every prefix from empty to one byte short is tried, so each field in turn is cut.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        // A new file each time: rewriting one would wait for the disk.
        const std::string path = folder / ("short" + std::to_string(size) + ".mvd");
        kvtest::WriteAll(path, whole.substr(0, size));
        try {
            FNDReadDump(path.c_str());
            ADD_FAILURE() << size;
        } catch (const KvExcepIOError& e) {
            EXPECT_NE(std::strstr(e.what(), path.c_str()), nullptr) << e.what();
        }
        // One MachineState serves every size, since each refused read must restore the same state.
        before.ExpectSame("size " + std::to_string(size));
    }
}

}  // namespace
