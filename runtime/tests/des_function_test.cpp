/*
 * Exercises FNDCreateDesCode, which turns the text of a type's delete, load, save or print
 * function into an entry. The entry is nothing for "FNDNULL", the registered value itself for
 * plain forms, or a generated thunk for forms with modifiers or numeric offsets. The fixture keeps
 * compiled records in a deque, and TearDown sets each back to "FNDNULL" before deleting its text.
 * Thunks are checked byte for byte, with each displacement rebuilt by To, and then run through
 * MvlEngine against member natives that record what they saw in g_Seen. Failure cases check the
 * exception text, any verification box, and that no memory stays allocated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/platform/low_arena.h"

namespace {

// What the member natives below saw.
struct Seen {
    // Cleared in SetUp and before each call; calls counts the natives that ran since then.
    std::uint32_t receiver = 0, argument = 0;
    int calls = 0;
} g_Seen;

// A whole new record is stored, so argument reads 0 after a native that takes none.
void MemberNoArgs(std::uint32_t self) {
    g_Seen = {self, 0, g_Seen.calls + 1};
}
void MemberOneArg(std::uint32_t self, std::uint32_t argument) {
    g_Seen = {self, argument, g_Seen.calls + 1};
}

std::uint32_t Address(const void* p) {
    return FNDAddress(p);
}

std::vector<int> BytesAt(std::uint32_t address, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(std::uintptr_t(address));
    return std::vector<int>(p, p + n);
}

// The four little-endian bytes of a displacement from the end of `slot` to `target`.
std::vector<int> To(std::uint32_t target, std::uint32_t slot) {
    // Unsigned subtraction wraps, so a target below the slot gives a negative displacement in
    // two's complement. For example, target 0x1000 and slot 0x0F00 give 0x1000 - 0x0F04 = 0xFC,
    // which is the bytes {0xFC, 0, 0, 0}.
    const std::uint32_t d = target - (slot + 4);
    return {int(d & 0xFF), int((d >> 8) & 0xFF), int((d >> 16) & 0xFF), int(d >> 24)};
}

std::vector<int> Join(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class DesFunction : public ::testing::Test {
protected:
    // Published once for the whole suite under the names the texts below use: DesTest$Target is
    // the member taking one word, and DesTest$Member0 is the member taking none.
    static void SetUpTestSuite() {
        detail::PublishValue("DesTest$Member0", MvlMemberNativeEntry("m0", &MemberNoArgs));
        detail::PublishValue("DesTest$Target", MvlMemberNativeEntry("m1", &MemberOneArg));
    }
    void SetUp() override {
        FNDInit();
        FNDNil = FNDChar(0);
        g_Seen = {};
    }
    void TearDown() override {
        for (FNDDesFunction& record : records) FNDCreateDesCode(record, "FNDNULL");
        for (FNDDesFunction& record : records) delete[] record.Text;
    }

    // A record of the given kind (0 delete, 1 load, 2 save, 3 print), compiled from `text`.
    FNDDesFunction& Compile(int kind, const char* text) {
        // A deque leaves earlier elements in place when one is appended, so references returned by
        // Compile stay valid for the whole test.
        records.emplace_back();
        records.back().Kind = kind;
        FNDCreateDesCode(records.back(), text);
        return records.back();
    }
    std::string Failure(int kind, const char* text) {
        try {
            Compile(kind, text);
            ADD_FAILURE() << text << " compiled";
        } catch (const KvException& e) {
            // A failed compile must leave the record without an entry. The record stays in the
            // deque, so TearDown resets it as well.
            EXPECT_EQ(records.back().Entry(), 0u) << text;
            return e.what();
        }
        return "";
    }
    // A node whose external data is `data`.
    static FNDCell NodeWith(std::uint32_t data) {
        // ThunksReachTheirFunctions passes this node to each thunk and expects the natives to
        // receive `data` as their receiver.
        FNDCell node;
        FNDAlloc(&node, 2);
        FNDWord(node)[0] = FNDTags.Reference;
        FNDWord(node)[1] = data;
        return node;
    }

    std::deque<FNDDesFunction> records;
    MvlEngine engine;
};

TEST_F(DesFunction, NoFunctionAndPlainTargets) {
    for (int kind = 0; kind < 4; ++kind) {
        const FNDDesFunction& none = Compile(kind, "FNDNULL");
        EXPECT_EQ(none.Entry(), 0u);
        EXPECT_EQ(none.Thunk, 0u);
        EXPECT_STREQ(none.Text, "FNDNULL");
    }
    // Plain forms need no thunk. The entry is the named value itself, whichever accepted prefix is
    // used and whatever its letter case.
    const std::uint32_t target = detail::ValueAddress("DesTest$Target");
    // Called as they are: with the node, the stream, or the stream and the node.
    for (auto [kind, text] : {std::pair{3, "Node:DesTest$Target"},
                              {0, "node:DesTest$Target"},
                              {1, "DesTest$Target"},
                              {2, "Node:DesTest$Target"},
                              {2, "cppdes:DesTest$Target"}}) {
        const FNDDesFunction& record = Compile(kind, text);
        EXPECT_EQ(record.Entry(), target) << text;
        EXPECT_EQ(record.Thunk, 0u) << text;
    }
    try {
        Compile(0, "DesTest$NoSuchName");
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound& e) {
        // An unknown name is reported with KvExcepNotFound, and the name appears quoted in its
        // text.
        EXPECT_STREQ(e.what(), "Kv value \"DesTest$NoSuchName\" not found");
    }
}

TEST_F(DesFunction, ThunksOfTheNamedForms) {
    const std::uint32_t target = detail::ValueAddress("DesTest$Target");
    const std::uint32_t kvFree = MvlNativeEntry("KvFree", &KvFree);
    struct Case {
        int kind;
        const char* text;
        std::vector<int> head;  // the bytes before the last displacement to the target
    } cases[] = {
        {0,
         "ExtData:DesTest$Target",
         {0x8B, 0x44, 0x24, 0x04, 0x8B, 0x40, 0x04, 0x89, 0x44, 0x24, 0x04, 0xE9}},
        {2,
         "DesTest$Target",
         {0x8B, 0x44, 0x24, 0x08, 0x8B, 0x40, 0x04, 0x89, 0x44, 0x24, 0x08, 0xE9}},
        {3,
         "cda,extdata:DesTest$Target",
         {0x8B, 0x44, 0x24, 0x08, 0x8B, 0x40, 0x04, 0x89, 0x44, 0x24, 0x08, 0xE9}},
        {0, "this,extdata,fda:DesTest$Target", {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0xE9}},
        {0, "e t f:DesTest$Target", {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0xE9}},
        {0, " TH , Ext\tF :DesTest$Target", {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0xE9}},
    };
    for (const Case& c : cases) {
        const FNDDesFunction& record = Compile(c.kind, c.text);
        ASSERT_NE(record.Thunk, 0u) << c.text;
        EXPECT_EQ(record.Entry(), record.Thunk);
        EXPECT_EQ(record.Target, target);
        // The slot is where the last displacement starts. For the first case it is Thunk + 12, so
        // 16 bytes are compared: the 12-byte head, then the displacement to the target measured
        // from Thunk + 16.
        const std::uint32_t slot = record.Thunk + std::uint32_t(c.head.size());
        EXPECT_EQ(BytesAt(record.Thunk, c.head.size() + 4), Join(c.head, To(target, slot)))
            << c.text;
    }
    // D: the target as a member function, then KvFree with the object.
    const FNDDesFunction& d = Compile(0, "cppdes,this,extdata:DesTest$Target");
    const std::uint32_t t = d.Thunk;
    std::vector<int> expected = {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0x51, 0xE8};
    // The displacement to the target sits at t + 9. The second call begins at t + 13, and its
    // displacement sits at t + 14. With the four closing bytes, the thunk is 9 + 4 + 1 + 4 + 4 =
    // 22 bytes.
    expected = Join(expected, To(target, t + 9));
    expected.push_back(0xE8);
    expected = Join(expected, To(kvFree, t + 14));
    expected = Join(expected, {0x83, 0xC4, 0x04, 0xC3});
    EXPECT_EQ(BytesAt(t, 22), expected);
}

TEST_F(DesFunction, ThunksOfTheNumericForms) {
    const std::uint32_t kvFree = MvlNativeEntry("KvFree", &KvFree);
    const FNDDesFunction& a = Compile(0, "cppdes,this,extdata:16+4");
    EXPECT_TRUE(a.Numeric);
    EXPECT_EQ(a.VTDes, 16);
    EXPECT_EQ(a.FunDes, 4);
    // Numeric forms resolve no name, so Target stays 0.
    EXPECT_EQ(a.Target, 0u);
    std::vector<int> expected = {0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0x51, 0x6A,
                                 0x01, 0x8B, 0x41, 0x10, 0xFF, 0x50, 0x04, 0xE8};
    // KvFree's displacement follows the 17 fixed bytes, and four closing bytes come after it, 25
    // bytes in all.
    expected = Join(expected, To(kvFree, a.Thunk + 17));
    expected = Join(expected, {0x83, 0xC4, 0x04, 0xC3});
    EXPECT_EQ(BytesAt(a.Thunk, 25), expected);

    // Without modifiers there is no KvFree call and the thunk is 15 bytes. Blanks around the
    // numbers and the plus sign are accepted.
    const FNDDesFunction& b = Compile(0, " 8 + 12 ");
    EXPECT_EQ(BytesAt(b.Thunk, 15),
              (std::vector<int>{0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0x51, 0x8B, 0x41, 0x08,
                                0xFF, 0x50, 0x0C, 0xC3}));
    // A single number gives no second offset: FunDes is -1 and the thunk is 11 bytes.
    const FNDDesFunction& c = Compile(0, "0");
    EXPECT_EQ(c.VTDes, 0);
    EXPECT_EQ(c.FunDes, -1);
    EXPECT_EQ(BytesAt(c.Thunk, 11),
              (std::vector<int>{0x8B, 0x4C, 0x24, 0x04, 0x8B, 0x49, 0x04, 0xFF, 0x51, 0x00, 0xC3}));
}

TEST_F(DesFunction, Failures) {
    KvRecordingBoxHandler boxes;
    // Taken before any case, so the last check shows that none of the failed compiles left a block
    // allocated.
    const std::size_t memory = KvGetMemSz();
    struct Case {
        int kind;
        const char* text;
        const char* message;
        const char* box;  // "" when none
    } cases[] = {
        {2, "0", "FNDCreateDesCode: no implementado", ""},
        {3, "0", "FNDCreateDesCode: no implementado", ""},
        {1, "this:DesTest$Target", "FNDCreateDesCode: no implementado", ""},
        {2, "this:DesTest$Target", "FNDCreateDesCode: no implementado", ""},
        {3, "cppdes:DesTest$Target", "FNDCreateDesCode: no implementado", ""},
        {0, "cppdes:DesTest$Target", "FNDCreateDesCode: no implementado",
         "Destructor: 0, 1, 1, 0 1"},
        {0, "this,cppdes:5", "FNDCreateDesCode: no implementado", "Destructor: 1, 1, 1, 1 1"},
        {0, "200", "FNDCreateDesCode: VTDes fuera de rango", ""},
        {0, "cppdes,this,extdata:16+128", "FNDCreateDesCode: FunDes fuera de rango", ""},
        {0, "bogus,this:DesTest$Target", "Modificador no valido", "bogus,this:DesTest$Target 5"},
        {0, "CDA:DesTest$Target", "Modificador no valido", "CDA:DesTest$Target 3"},
        {0, "this;extdata:DesTest$Target", "Modificador no valido", ";extdata:DesTest$Target 0"},
    };
    for (const Case& c : cases) {
        boxes.Clear();
        EXPECT_EQ(Failure(c.kind, c.text), c.message) << c.text;
        const auto shown = boxes.Boxes();
        // An empty box text in a case means no verification box may appear at all.
        ASSERT_EQ(shown.size(), *c.box != 0 ? 1u : 0u) << c.text;
        if (!shown.empty()) {
            EXPECT_EQ(shown[0].text, c.box) << c.text;
        }
    }
    // The thunk blocks of the failed texts were freed.
    EXPECT_EQ(KvGetMemSz(), memory);
}

TEST_F(DesFunction, ThunksReachTheirFunctions) {
    // An object of the low arena whose function table holds member natives' trampolines:
    // its word at byte 8 is a table, whose word at byte 4 is a member taking one word; its
    // word at byte 12 is a member taking none.
    auto* table = static_cast<std::uint32_t*>(KvLowMAlloc(8));
    // Word 1 (byte 4) is the member that the numeric form 8+4 reaches through the object's word at
    // byte 8. Word 0 is left unset.
    table[1] = MvlMemberNativeEntry("m1", &MemberOneArg);
    auto newObject = [&] {
        auto* object = static_cast<std::uint32_t*>(KvLowMAlloc(16));
        object[2] = Address(table);
        object[3] = MvlMemberNativeEntry("m0", &MemberNoArgs);
        return Address(object);
    };
    struct Case {
        const char* text;
        bool argumentIsFlag;  // A passes 1, B passes the object
        bool hasArgument;
        bool freesObject;
    } cases[] = {
        {"cppdes,this,extdata:8+4", true, true, true},                // A
        {"8+4", false, true, false},                                  // B
        {"12", false, false, false},                                  // C
        {"cppdes,this,extdata:DesTest$Member0", false, false, true},  // D
        {"this,extdata,fda:DesTest$Member0", false, false, false},    // F
    };
    for (const Case& c : cases) {
        const std::uint32_t object = newObject();
        const FNDCell node = NodeWith(object);
        const FNDDesFunction& record = Compile(0, c.text);
        // Measured after Compile, so a thunk block made for this case does not count toward the
        // difference checked below.
        const std::size_t memory = KvGetMemSz();
        const std::uint32_t objectBytes = std::uint32_t(
            detail::LowArenaBlockSize(reinterpret_cast<void*>(std::uintptr_t(object))));
        g_Seen = {};
        // The node is the thunk's only argument, just as a delete function receives the node.
        engine.Call(record.Entry(), {node});
        EXPECT_EQ(g_Seen.calls, 1) << c.text;
        EXPECT_EQ(g_Seen.receiver, object) << c.text;
        if (c.hasArgument) {
            EXPECT_EQ(g_Seen.argument, c.argumentIsFlag ? 1u : object) << c.text;
        }
        // Forms that free the object must release exactly its block, measured beforehand. The
        // other forms must leave memory unchanged, and the test frees the object itself.
        EXPECT_EQ(KvGetMemSz(), c.freesObject ? memory - objectBytes : memory) << c.text;
        if (!c.freesObject) KvFree(reinterpret_cast<void*>(std::uintptr_t(object)));
    }
    KvFree(table);
}

TEST_F(DesFunction, StringsFreeTheirTextThroughThunkE) {
    const FNDDescriptor* strings = FNDGetDescriptor("System$String");
    const FNDDesFunction& del = strings->Functions[0];
    EXPECT_STREQ(del.Text, "ExtData:FNDDelString");
    ASSERT_NE(del.Thunk, 0u);
    EXPECT_EQ(strings->Delete, del.Thunk);
    // The String delete thunk's 5-byte tail starts at Thunk + 11, and its displacement at Thunk +
    // 12 is relative to KvFree's native entry.
    EXPECT_EQ(BytesAt(del.Thunk + 11, 5),
              Join({0xE9}, To(MvlNativeEntry("KvFree", &KvFree), del.Thunk + 12)));
    const FNDCell text = FNDString("a text to free");
    const std::size_t memory = KvGetMemSz();
    const std::size_t textBytes =
        detail::LowArenaBlockSize(reinterpret_cast<void*>(std::uintptr_t(FNDWord(text)[1])));
    // Running the descriptor's Delete on the string node frees only the text's block.
    engine.Call(strings->Delete, {text});
    EXPECT_EQ(KvGetMemSz(), memory - textBytes);
    // Every function the built-in types name is registered before them.
    EXPECT_EQ(FNDGetDescriptor("System$Cons")->Print, detail::ValueAddress("FNDPrintCons"));
    EXPECT_NE(FNDGetDescriptor("System$CodeLabel")->Delete, 0u);
}

}  // namespace
