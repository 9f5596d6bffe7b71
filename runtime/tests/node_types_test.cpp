/*
 * Tests how cells encode fixnums, characters, tags, types, forwarding pointers and references, and
 * the descriptor records behind node types. Other tests check built-in shapes, registering a name
 * a second time, case-insensitive lookup, constructors, finding a node from an interior address,
 * and registered machine names. Before each test the fixture runs FNDInit and gives nil an
 * immediate cell. Descriptors keep their address when a type is registered again, and the
 * re-registration test puts TypeInfo back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "guest_code.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"

namespace {

class NodeTypes : public ::testing::Test {
protected:
    void SetUp() override {
        FNDInit();
        FNDNil = FNDChar(0);  // the script sets it; any cell that is not a pointer does
    }
};

TEST_F(NodeTypes, CellEncoding) {
    // A fixnum is stored as 4n + 1: 0 becomes 1, 1 becomes 5, and -1 becomes 0xFFFFFFFD.
    EXPECT_EQ(FNDFixnum(0), 1u);
    EXPECT_EQ(FNDFixnum(1), 5u);
    EXPECT_EQ(FNDFixnum(-1), 0xFFFFFFFDu);
    EXPECT_EQ(FNDFixnumValue(0xFFFFFFFDu), -1);
    // -(1 << 29) is the most negative value that still round-trips once shifted into 4n + 1.
    EXPECT_EQ(FNDFixnumValue(FNDFixnum(-(1 << 29))), -(1 << 29));
    EXPECT_EQ(FNDChar('A'), 0x4103u);
    EXPECT_EQ(FNDUnbound, 0x554E03u);

    // The classes exclude each other.
    const FNDDescriptor* cons = FNDGetDescriptor("System$Cons");
    struct Case {
        FNDCell cell;
        bool immediate, tag, type, fixnum, forward, ref;
    } cases[] = {
        {FNDChar('A'), true, false, false, false, false, false},
        {FNDUnboundCell, true, false, false, false, false, false},
        {cons->Tag(), false, true, false, false, false, false},
        {cons->Type(), false, false, true, false, false, false},
        {FNDFixnum(-7), false, false, false, true, false, false},
        {0x80001000u, false, false, false, false, true, false},
        {0x10001000u, false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FNDImmediateP(c.cell), c.immediate) << std::hex << c.cell;
        EXPECT_EQ(FNDTagP(c.cell), c.tag) << std::hex << c.cell;
        EXPECT_EQ(FNDTypeP(c.cell), c.type) << std::hex << c.cell;
        EXPECT_EQ(FNDFixnumP(c.cell), c.fixnum) << std::hex << c.cell;
        EXPECT_EQ(FNDForwardP(c.cell), c.forward) << std::hex << c.cell;
        EXPECT_EQ(FNDRefP(c.cell), c.ref) << std::hex << c.cell;
    }
    // A type's tag and its type cell differ only in the top two bits.
    EXPECT_EQ(cons->Tag() ^ cons->Type(), 0xC0000000u);
    EXPECT_EQ(FNDDescriptorOf(cons->Type()), cons);
}

TEST_F(NodeTypes, BuiltinTypesHaveTheirShapes) {
    struct Case {
        const char* name;
        std::int32_t cells;
        std::uint32_t raw;
        FNDCell tag;
    } cases[] = {
        {"System$EnvBlock", -1, 1, FNDTags.EnvBlock},
        {"System$Reference", 0, 1, FNDTags.Reference},
        {"System$CodeLabel", 0, 1, FNDTags.CodeLabel},
        {"System$Code", 1, 1, FNDTags.Code},
        {"System$FunClosure", 1, 1, FNDTags.FunClosure},
        {"System$ProcClosure", 1, 1, FNDTags.ProcClosure},
        {"System$PlaceClosure", 1, 1, FNDTags.PlaceClosure},
        {"System$ThrowerClosure", 1, 1, FNDTags.ThrowerClosure},
        {"System$Cons", 2, 0, FNDTags.Cons},
        {"System$Vector", -1, 0, FNDTags.Vector},
        {"System$String", 0, 1, FNDTags.String},
        {"System$DocComment", 0, 1, FNDTags.DocComment},
        {"System$Real", 0, 2, FNDTags.Real},
    };
    for (const Case& c : cases) {
        const FNDDescriptor* d = FNDGetDescriptor(c.name);
        EXPECT_STREQ(d->Name, c.name);
        EXPECT_EQ(d->PtrCount, c.cells) << c.name;
        EXPECT_EQ(d->RawCount, c.raw) << c.name;
        EXPECT_EQ(d->Tag(), c.tag) << c.name;
        EXPECT_EQ(FNDAddress(d) & 3u, 0u);
        // Descriptor addresses are word-aligned and below 0x40000000, which leaves the top two
        // bits clear.
        EXPECT_LT(FNDAddress(d), 0x40000000u);
    }
    // Code-bearing types delete through the code-queueing native itself; strings through a
    // thunk that hands the text to KvFree.
    EXPECT_EQ(FNDGetDescriptor("System$Code")->Delete, detail::ValueAddress("FNDPreDelCode"));
    EXPECT_EQ(FNDGetDescriptor("System$Code")->Functions[0].Thunk, 0u);
    EXPECT_NE(FNDGetDescriptor("System$String")->Functions[0].Thunk, 0u);
    EXPECT_EQ(FNDGetDescriptor("System$Cons")->Delete, 0u);
}

TEST_F(NodeTypes, ReRegisteringAType) {
    FNDDescriptor* cons = FNDGetDescriptor("System$Cons");
    FNDDescriptor* next = cons->Next;
    const FNDCell info = FNDFixnum(77);
    // Registered again with the texts it has (the record's own copies).
    EXPECT_EQ(
        FNDInsertND1("System$Cons", 2, 0, 5, info, 9, cons->Functions[0].Text,
                     cons->Functions[1].Text, cons->Functions[2].Text, cons->Functions[3].Text),
        cons->Type());
    EXPECT_STREQ(cons->Functions[3].Text, "Node:FNDPrintCons");
    EXPECT_EQ(cons->Print, detail::ValueAddress("FNDPrintCons"));
    EXPECT_EQ(FNDGetDescriptor("System$Cons"), cons);  // same descriptor, same place
    EXPECT_EQ(cons->Next, next);
    EXPECT_EQ(cons->TypeInfo, info);
    EXPECT_EQ(cons->Word4, 0u);
    EXPECT_EQ(cons->Flags, 0u);

    try {
        // Names compare without regard to case. A different pointer count for an existing name
        // throws and leaves the descriptor unchanged.
        FNDInsertND("SYSTEM$CONS", 3, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                    "FNDNULL");
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepDuplicated& e) {
        EXPECT_NE(dynamic_cast<const FNDExcepDuplicatedType*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "Duplicated type SYSTEM$CONS");
    }
    EXPECT_EQ(cons->PtrCount, 2);
    EXPECT_EQ(cons->TypeInfo, info);
    // The descriptor survives into later tests, so its TypeInfo is put back.
    cons->TypeInfo = FNDUnboundCell;
}

TEST_F(NodeTypes, NewTypesGoToTheHeadOfTheList) {
    FNDDescriptor* d = FNDInsertND("Test$Pair3", 3, 0, 4, FNDUnboundCell, 2, "FNDNULL", "FNDNULL",
                                   "FNDNULL", "FNDNULL");
    // A new type goes to the head of the descriptor list, and "FNDNULL" functions give a Delete of
    // 0.
    EXPECT_EQ(FNDFirstDescriptor(), d);
    EXPECT_EQ(d->Word4, 4u);
    EXPECT_EQ(d->Flags, 2u);
    EXPECT_EQ(d->Delete, 0u);
}

TEST_F(NodeTypes, LookUps) {
    EXPECT_EQ(FNDFindDescriptor("system$cons"), FNDGetDescriptor("System$Cons"));
    EXPECT_EQ(FNDGetNodeType("SYSTEM$STRING"), FNDGetDescriptor("System$String")->Type());
    // The Find lookups return FNDUnboundCell or nullptr for an unknown name, while the Get lookups
    // throw FNDExcepTypeNotFound.
    EXPECT_EQ(FNDFindNodeType("No$Such"), FNDUnboundCell);
    EXPECT_EQ(FNDFindDescriptor("No$Such"), nullptr);
    for (auto lookUp :
         {+[](const char* n) { FNDGetNodeType(n); }, +[](const char* n) { FNDGetDescriptor(n); }}) {
        try {
            lookUp("No$Such");
            ADD_FAILURE() << "no exception";
        } catch (const KvExcepNotFound& e) {
            EXPECT_NE(dynamic_cast<const FNDExcepTypeNotFound*>(&e), nullptr);
            EXPECT_STREQ(e.what(), "Type No$Such not found");
        }
    }
}

TEST_F(NodeTypes, ConstructorsAndFindNode) {
    FNDCell text = FNDString("ab");
    FNDProtect protect(&text);
    FNDCell pair = FNDCons(FNDFixnum(1), text);
    const FNDCell* p = FNDWord(pair);
    EXPECT_EQ(p[0], FNDTags.Cons);
    EXPECT_EQ(p[1], FNDFixnum(1));
    EXPECT_EQ(p[2], text);
    EXPECT_STREQ(reinterpret_cast<const char*>(std::uintptr_t(FNDWord(text)[1])), "ab");
    // The string's text is held outside the heap, in the low arena, so its address fits in a
    // 32-bit cell.
    EXPECT_TRUE(KvLowArenaP(reinterpret_cast<const void*>(std::uintptr_t(FNDWord(text)[1]))));

    const FNDCell real = FNDReal(1.5);
    const std::uint64_t bits = 0x3FF8000000000000ull;
    EXPECT_EQ(FNDWord(real)[0], FNDTags.Real);
    // The double's low 32 bits are in word 1 and the high 32 bits in word 2.
    EXPECT_EQ(FNDWord(real)[1], std::uint32_t(bits));
    EXPECT_EQ(FNDWord(real)[2], std::uint32_t(bits >> 32));

    // An address inside a node, or at its start, maps back to the node's start.
    EXPECT_EQ(FNDFindNode(pair + 8), pair);
    EXPECT_EQ(FNDFindNode(pair + 4), pair);
    EXPECT_EQ(FNDFindNode(pair), pair);

    FNDCell empty;
    FNDAlloc(&empty, 2);
    FNDWord(empty)[0] = FNDTags.Vector;
    FNDWord(empty)[1] = FNDFixnum(0);
    // FNDFixnum(0) is 1, and an empty vector takes only its two header words.
    EXPECT_EQ(FNDWord(empty)[1], 1u);
    EXPECT_EQ(FNDNodeWords(FNDWord(empty)), 2u);
}

TEST_F(NodeTypes, ConsKeepsItsArgumentsAcrossACollection) {
    FNDCell a = FNDCons(FNDFixnum(1), FNDFixnum(2));
    FNDProtect protect(&a);
    FNDCell filler;
    // The filler uses every remaining word. The length stored in it is the word count minus the
    // two header words.
    FNDAlloc(&filler, (FNDHEnd - FNDHP) / 4);  // the heap is full: the next cons collects
    FNDWord(filler)[0] = FNDTags.Vector;
    FNDWord(filler)[1] = FNDFixnum(std::int32_t((FNDHEnd - filler) / 4 - 2));
    const std::uint32_t collections = FNDGCCount;
    const FNDCell pair = FNDCons(a, FNDNil);
    EXPECT_EQ(FNDGCCount, collections + 1);
    // The first argument was protected, so the pair holds the moved address, which a now also
    // holds.
    EXPECT_EQ(FNDWord(pair)[1], a);  // the moved first argument
    EXPECT_EQ(FNDWord(a)[2], FNDFixnum(2));
}

TEST_F(NodeTypes, MachineNamesAreRegistered) {
    EXPECT_EQ(KvGetValue(const_cast<char*>("FNDHP")), static_cast<void*>(&FNDHP));
    EXPECT_EQ(detail::ValueAddress("FNDNil"), FNDAddress(&FNDNil));
    EXPECT_EQ(detail::ValueAddress("FNDNULL"), 0u);
    EXPECT_STREQ(KvGetValueName(KvGetValue(const_cast<char*>("FNDDelString"))), "FNDDelString");

    // Compiled code reaches a native through a slot that the registry fills.
    GuestCode code;
    const std::uint32_t entry = code.Here();
    code.Bytes({0xE8}).Word(0);
    // KvValueRelRef fills the call's 4-byte operand at entry + 1 with the relative offset to
    // FNDGC.
    KvValueRelRef(const_cast<char*>("FNDGC"), reinterpret_cast<void*>(std::uintptr_t(entry + 1)));
    code.Ret();
    code.Done();
    MvlEngine engine;
    const std::uint32_t before = FNDGCCount;
    EXPECT_EQ(engine.Call(entry), 1u);
    EXPECT_EQ(FNDGCCount, before + 1);
    // FNDSetDebug returns its previous value, so resetting it to 0 returns the 3 that the engine
    // call set.
    EXPECT_EQ(engine.Call(detail::ValueAddress("FNDSetDebug"), {3}), 0u);
    EXPECT_EQ(FNDSetDebug(0), 3);
}

}  // namespace
