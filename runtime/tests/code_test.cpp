#include "runtime/code.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"
#include "services/platform/box.h"
#include "services/platform/low_arena.h"
#include "test_nodes.h"

namespace {

FNDCell Fix(std::int32_t n) {
    return FNDFixnum(n);
}

FNDCell Vec(std::initializer_list<FNDCell> cells) {
    FNDCell v;
    FNDAlloc(&v, 2 + std::uint32_t(cells.size()));
    FNDWord(v)[0] = FNDTags.Vector;
    FNDWord(v)[1] = FNDFixnum(std::int32_t(cells.size()));
    std::uint32_t k = 2;
    for (FNDCell c : cells) FNDWord(v)[k++] = c;
    return v;
}

FNDCell Dir(char letter, FNDCell operand) {
    return Vec({FNDChar(static_cast<unsigned char>(letter)), operand});
}

FNDCell RawNode(FNDCell tag, std::uint32_t raw) {
    FNDCell node;
    FNDAlloc(&node, 2);
    FNDWord(node)[0] = tag;
    FNDWord(node)[1] = raw;
    return node;
}

FNDCell LabelNode(FNDCodeLabel* label) {
    return RawNode(FNDTags.CodeLabel, FNDAddress(label));
}

FNDCell RefNode(std::uint32_t address) {
    return RawNode(FNDTags.Reference, address);
}

FNDCell List(std::initializer_list<FNDCell> items) {
    std::vector<FNDCell> cells(items);
    FNDCell list = FNDNil;
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) list = FNDCons(*it, list);
    return list;
}

FNDCell Assemble(std::initializer_list<FNDCell> items) {
    return FNDCreateCode(FNDGetNodeType("System$Code"), List(items));
}

std::uint32_t EntryOf(FNDCell node) {
    return FNDWord(node)[2];
}
FNDCodeBlock* BlockOf(FNDCell node) {
    return FNDCodeBlock::OfEntry(EntryOf(node));
}
std::uint32_t SlotAt(std::uint32_t address) {
    std::uint32_t value;
    std::memcpy(&value, FNDWord(address), 4);
    return value;
}
std::vector<int> Bytes(std::uint32_t address, std::size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(std::uintptr_t(address));
    return std::vector<int>(p, p + n);
}

int Seven() {
    return 7;
}

class Code : public ::testing::Test {
protected:
    void SetUp() override {
        FNDInit();
        // The script's nil is a node, so code that the assembler makes has a node for its
        // information cell (the look-ups and re-linking only consider such code).
        FNDAlloc(&FNDNil, 2);
        FNDWord(FNDNil)[0] = FNDTags.Vector;
        FNDWord(FNDNil)[1] = FNDFixnum(0);
        FNDSetOutput(&out);
        FNDSetErrorOutput(&err);
    }
    void TearDown() override {
        FNDSetOutput(nullptr);
        FNDSetErrorOutput(nullptr);
    }
    std::ostringstream out, err;
};

TEST_F(Code, BytesMakeOnePaddedBlockWithEmptyTables) {
    const FNDCell node = Assemble({Fix(0x55), Fix(0x8B), Fix(0x1EC)});  // low 8 bits only
    EXPECT_EQ(FNDWord(node)[0], FNDTags.Code);
    EXPECT_EQ(FNDWord(node)[1], FNDNil);
    const FNDCodeBlock* block = BlockOf(node);
    EXPECT_EQ(block->EntryAddress(), EntryOf(node));
    EXPECT_EQ(block->CodeSz, 4u);
    EXPECT_EQ(block->CRefSz + block->RefSz + block->TRefSz + block->Mark, 0u);
    EXPECT_EQ(Bytes(EntryOf(node), 4), (std::vector<int>{0x55, 0x8B, 0xEC, 0}));
    EXPECT_GE(detail::LowArenaBlockSize(block), 24u);

    // One byte past the code still belongs to the block.
    EXPECT_EQ(FNDFindCode(EntryOf(node) + 4), node);
    EXPECT_EQ(FNDFindCode(EntryOf(node) - 1), FNDNil);
}

TEST_F(Code, LabelsPlacedInTheListAndTheirTableEntries) {
    FNDCodeLabel* label = FNDNewCodeLabel();
    const FNDCell labelNode = LabelNode(label);
    // call <label>; ret; dd <label>; label: ret
    const FNDCell node = Assemble(
        {Fix(0xE8), Dir('r', labelNode), Fix(0xC3), labelNode, Dir('E', labelNode), Fix(0xC3)});
    const std::uint32_t entry = EntryOf(node);
    const FNDCodeBlock* block = BlockOf(node);
    EXPECT_TRUE(label->Local);
    EXPECT_TRUE(label->Bound);
    EXPECT_EQ(label->Value, entry + 10);
    EXPECT_EQ(label->Refs, 0u);
    EXPECT_EQ(SlotAt(entry + 1), 5u);  // from the slot's end to the label
    EXPECT_EQ(SlotAt(entry + 6), entry + 10);
    // The relative reference to a label in the same block needs no entry; the absolute does.
    ASSERT_EQ(block->CRefSz, 1u);
    EXPECT_EQ(block->CRefs()[0], entry + 6);

    MvlEngine engine;
    EXPECT_EQ(engine.Call(entry), 0u);  // runs through the call to the ret
    EXPECT_EQ(FNDCodeLabelDesp(label, node), 10);
}

TEST_F(Code, CellsTagsAndWords) {
    FNDCell held = Vec({Fix(3)});
    FNDProtect protectHeld(&held);
    const FNDCell consType = FNDGetNodeType("System$Cons");
    FNDCell node = Assemble({Dir('L', Fix(1)), Dir('L', held), Dir('L', consType),
                             Dir('T', consType), Dir('W', Fix(1)), Dir('W', Fix(-2))});
    FNDProtect protectNode(&node);
    const std::uint32_t entry = EntryOf(node);
    const FNDCodeBlock* block = BlockOf(node);
    EXPECT_EQ(SlotAt(entry), 5u);
    EXPECT_EQ(SlotAt(entry + 4), held);
    EXPECT_EQ(SlotAt(entry + 8), consType);
    EXPECT_EQ(SlotAt(entry + 12), FNDTags.Cons);
    EXPECT_EQ(SlotAt(entry + 16), 1u);
    EXPECT_EQ(SlotAt(entry + 20), 0xFFFFFFFEu);
    EXPECT_EQ(block->CRefSz, 0u);
    ASSERT_EQ(block->RefSz, 1u);
    EXPECT_EQ(block->Refs()[0], entry + 4);
    ASSERT_EQ(block->TRefSz, 2u);
    EXPECT_EQ(block->TRefs()[0], entry + 8);
    EXPECT_EQ(block->TRefs()[1], entry + 12);

    const FNDCell before = held;
    ASSERT_EQ(FNDGC(), 1);
    EXPECT_NE(held, before);
    EXPECT_EQ(SlotAt(EntryOf(node) + 4), held);  // the collector followed the node
}

TEST_F(Code, LabelNatives) {
    auto* slots = static_cast<unsigned char*>(KvCodeAlloc(16));
    const std::uint32_t relative = FNDAddress(slots) + 1, absolute = FNDAddress(slots) + 8;
    FNDCodeLabel* label = FNDNewCodeLabel();
    FNDCodeLabelRelRef(label, relative);
    FNDCodeLabelRef(label, absolute);
    EXPECT_EQ(SlotAt(relative), 1 - (relative + 4));
    EXPECT_EQ(SlotAt(absolute), 1u);
    const FNDCell node = Assemble({Fix(0xC3)});
    try {
        FNDCodeLabelDesp(label, node);
        ADD_FAILURE() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "FNDCodeLabelDesp: etiqueta sin valor");
    }

    const std::uint32_t place = EntryOf(node) + 40;
    FNDSetCodeLabel(label, place);
    EXPECT_EQ(SlotAt(relative), place - (relative + 4));
    EXPECT_EQ(SlotAt(absolute), place);
    EXPECT_EQ(label->Refs, 0u);
    EXPECT_EQ(FNDCodeLabelDesp(label, node), 40);

    KvRecordingBoxHandler boxes;
    FNDSetCodeLabel(label, place + 1);  // reported, and bound again
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("!pcl->Bound"), std::string::npos);
    EXPECT_EQ(label->Value, place + 1);

    FNDCodeLabel* named = FNDNewCodeLabel();
    FNDSetCodeLabelKvValue(named, const_cast<char*>("FNDGC"));
    EXPECT_EQ(named->Value, detail::ValueAddress("FNDGC"));

    // Deleting an unbound label that others still wait for is reported.
    boxes.Clear();
    FNDCodeLabel* waited = FNDNewCodeLabel();
    FNDCodeLabelRef(waited, absolute);
    FNDDelCodeLabel(waited);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("pcl->Bound || !pcl->Refs"), std::string::npos);
    FNDDelCodeLabel(label);
    FNDDelCodeLabel(named);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
    KvCodeFree(slots);
}

TEST_F(Code, ErrorsBeforeAnythingIsMade) {
    struct Case {
        const char* message;
        FNDCell item;
        const char* printed;  // the operand, printed first by the cell printer
    } cases[] = {
        {"Error Interno al ensamblar 1", FNDChar('x'), ""},
        {"Error Interno al ensamblar 1", FNDCons(Fix(1), FNDNil), ""},
        {"Error de ensamblado de código", Dir('Q', Fix(1)), ""},
        {"Error de ensamblado de código", Vec({Fix(1)}), ""},
        {"Error de ensamblado de código", Dir('T', Fix(1)), ""},
        {"Error Interno referencia relativa", Dir('r', Fix(3)), "3\n"},
        {"Error Interno referencia relativa", Dir('r', Vec({Fix(1), Fix(2)})), "(1,2)\n"},
    };
    FNDCodeLabel* label = FNDNewCodeLabel();
    const FNDCell labelNode = LabelNode(label);
    for (const Case& c : cases) {
        out.str("");
        const FNDCell list = List({Dir('E', labelNode), Fix(0x90), c.item});
        const std::uint32_t top = FNDHP, ersp = FNDERSP;
        const std::size_t memory = KvGetMemSz();
        try {
            FNDCreateCode(FNDGetNodeType("System$Code"), list);
            ADD_FAILURE() << c.message;
        } catch (const KvException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(out.str(), c.printed) << c.message;
        EXPECT_EQ(FNDHP, top);            // no node
        EXPECT_EQ(KvGetMemSz(), memory);  // no block
        EXPECT_EQ(FNDERSP, ersp);
        EXPECT_EQ(FNDGCDisable, 0u);
    }
    EXPECT_TRUE(label->Local);  // marked by the sizing pass, and stays marked
    EXPECT_FALSE(label->Bound);

    try {
        FNDCreateCode(FNDGetNodeType("System$Cons"), List({Fix(0xC3)}));
        ADD_FAILURE() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "FNDCreateCode: not a code type");
    }
}

TEST_F(Code, AFailureWhileEmittingLeavesTheMachineUsable) {
    FNDCodeLabel* label = FNDNewCodeLabel();
    const FNDCell labelNode = LabelNode(label);
    const FNDCell name = FNDString("CodeTest$NotYetDefined");
    const FNDCell list =
        List({labelNode, Fix(0xE8), Dir('r', labelNode), name, Dir('E', Fix(1)), Fix(0xC3)});
    const std::uint32_t top = FNDHP, ersp = FNDERSP;
    const std::size_t memory = KvGetMemSz();
    try {
        FNDCreateCode(FNDGetNodeType("System$Code"), list);
        ADD_FAILURE() << "no exception";
    } catch (const KvException& e) {
        EXPECT_STREQ(e.what(), "Error de ensamblado de código E");
    }
    EXPECT_EQ(FNDERSP, ersp);
    EXPECT_EQ(FNDGCDisable, 0u);
    EXPECT_EQ(KvGetMemSz(), memory);  // the block is freed
    EXPECT_EQ(label->Refs, 0u);       // and nothing waits to patch it
    // The node that was being made is a harmless one-element vector.
    ASSERT_EQ(FNDHP, top + 12);
    EXPECT_EQ(FNDWord(top)[0], FNDTags.Vector);
    EXPECT_EQ(FNDWord(top)[1], Fix(1));
    EXPECT_EQ(FNDWord(top)[2], Fix(1));

    // A block of the same size takes the freed place; defining the name and binding the label
    // leave it alone.
    auto* again = static_cast<unsigned char*>(KvCodeAlloc(20 + 12 + 4 * 3));
    const std::vector<int> zeros(20 + 12 + 4 * 3, 0);
    KvValueSet(const_cast<char*>("CodeTest$NotYetDefined"), reinterpret_cast<void*>(0x1234));
    FNDSetCodeLabel(label, 0x5678);
    EXPECT_EQ(Bytes(FNDAddress(again), zeros.size()), zeros);
    KvCodeFree(again);

    EXPECT_EQ(FNDGC(), 1);  // collections work again
    const FNDCell node = Assemble({Fix(0xC3)});
    EXPECT_EQ(BlockOf(node)->CodeSz, 4u);
}

TEST_F(Code, AssembledCodeRunsAndFollowsItsNames) {
    detail::PublishNative("CodeTest$Seven", &Seven);
    MvlEngine engine;
    // A native by name.
    const FNDCell seven = Assemble({Fix(0xE8), Dir('r', FNDString("CodeTest$Seven")), Fix(0xC3)});
    EXPECT_EQ(engine.Call(EntryOf(seven)), 7u);
    ASSERT_EQ(BlockOf(seven)->CRefSz, 1u);
    EXPECT_EQ(BlockOf(seven)->CRefs()[0], (EntryOf(seven) + 1) | FNDRelativeRef);

    // A name that other code defines later: the registry patches the waiting slots, also in
    // code that already ran.
    const FNDCell early = Assemble({Fix(0xE8), Dir('r', FNDString("CodeTest$Later")), Fix(0xC3)});
    const FNDCell load = Assemble({Fix(0xB8), FNDString("CodeTest$Later"), Fix(0xC3)});
    EXPECT_EQ(engine.Call(EntryOf(load)), 0u);
    const FNDCell later =
        Assemble({Dir('E', FNDString("CodeTest$Later")), Fix(0xB8), Dir('W', Fix(42)), Fix(0xC3)});
    EXPECT_EQ(engine.Call(EntryOf(early)), 42u);
    EXPECT_EQ(engine.Call(EntryOf(load)), EntryOf(later));

    // Code that ran is re-linked when its name is defined again.
    const FNDCell first =
        Assemble({Dir('E', FNDString("CodeTest$Answer")), Fix(0xB8), Dir('W', Fix(1)), Fix(0xC3)});
    const FNDCell caller = Assemble({Fix(0xE8), Dir('r', FNDString("CodeTest$Answer")), Fix(0xC3)});
    const FNDCell address = Assemble({Fix(0xB8), FNDString("CodeTest$Answer"), Fix(0xC3)});
    EXPECT_EQ(engine.Call(EntryOf(caller)), 1u);
    EXPECT_EQ(engine.Call(EntryOf(address)), EntryOf(first));

    const FNDCell second =
        Assemble({Dir('E', FNDString("CodeTest$Answer")), Fix(0xB8), Dir('W', Fix(2)), Fix(0xC3)});
    std::ostringstream warning;
    warning << "Warning: redefinition of KvValue CodeTest$Answer ("
            << reinterpret_cast<void*>(std::uintptr_t(EntryOf(first))) << ")\n";
    EXPECT_EQ(err.str(), warning.str());
    EXPECT_EQ(detail::ValueAddress("CodeTest$Answer"), EntryOf(second));
    EXPECT_EQ(engine.Call(EntryOf(caller)), 2u);
    EXPECT_EQ(engine.Call(EntryOf(address)), EntryOf(second));
}

TEST_F(Code, SubstitutingKeepsCodeThatOthersStillRun) {
    MvlEngine engine;
    FNDCell a = Assemble({Fix(0xB8), Dir('W', Fix(1)), Fix(0xC3)});
    FNDCell b = Assemble({Fix(0xB8), Dir('W', Fix(2)), Fix(0xC3)});
    FNDCell closure = TestCodeNode(FNDTags.FunClosure, FNDNil, EntryOf(a));
    FNDProtect protect(&a, &closure);
    const std::uint32_t former = EntryOf(a), bEntry = EntryOf(b);
    const std::size_t formerBytes = detail::LowArenaBlockSize(FNDCodeBlock::OfEntry(former));
    const FNDCell bInfo = FNDWord(b)[1];

    std::size_t memory = KvGetMemSz();
    FNDSubstituteCode(a, b);
    EXPECT_EQ(EntryOf(a), bEntry);
    EXPECT_EQ(FNDWord(a)[1], bInfo);
    EXPECT_EQ(FNDWord(b)[0], FNDTags.Vector);  // b is free: [vector, 1, unbound]
    EXPECT_EQ(FNDWord(b)[1], Fix(1));
    EXPECT_EQ(FNDWord(b)[2], FNDUnboundCell);
    EXPECT_EQ(KvGetMemSz(), memory);  // the closure still runs the former code
    EXPECT_EQ(engine.Call(EntryOf(closure)), 1u);

    closure = FNDNil;  // its last user dies: the collector frees it
    ASSERT_EQ(FNDGC(), 1);
    EXPECT_EQ(KvGetMemSz(), memory - formerBytes);

    // Unshared code goes at once; a list of pairs substitutes each.
    FNDCell c = Assemble({Fix(0xC3)});
    FNDProtect protectC(&c);
    const std::size_t cBytes = detail::LowArenaBlockSize(BlockOf(c));
    memory = KvGetMemSz();
    FNDSubstituteCodes(List({Vec({c, a})}), 0, nullptr);
    EXPECT_EQ(EntryOf(c), bEntry);
    EXPECT_EQ(KvGetMemSz(), memory - cBytes);

    // Swapping exchanges entries and information cells.
    FNDCell d = TestCodeNode(FNDTags.Code, Fix(5), former);
    FNDSwapCodes(c, d);
    EXPECT_EQ(EntryOf(c), former);
    EXPECT_EQ(FNDWord(c)[1], Fix(5));
    EXPECT_EQ(EntryOf(d), bEntry);
    EXPECT_EQ(FNDWord(d)[1], FNDNil);  // b's information, moved by the collection
}

TEST_F(Code, SwappingAddressesRelinksEachBlockOnce) {
    MvlEngine engine;
    const FNDCell x = Assemble({Fix(0xB8), Dir('W', Fix(10)), Fix(0xC3)});
    const FNDCell y = Assemble({Fix(0xB8), Dir('W', Fix(20)), Fix(0xC3)});
    const std::uint32_t ex = EntryOf(x), ey = EntryOf(y);
    // call x; mov eax, [dd y] is not run: the absolute slot is only read back.
    const FNDCell k = Assemble({Fix(0xE8), Dir('r', RefNode(ex)), Fix(0xC3), RefNode(ey)});
    TestCodeNode(FNDTags.FunClosure, FNDNil, EntryOf(k));  // a second node on the same block
    const FNDCell bare = TestCodeNode(FNDTags.ProcClosure, Fix(0), ex);
    EXPECT_EQ(engine.Call(EntryOf(k)), 10u);

    const std::uint32_t pairs[] = {ey, ex, ex, ey};  // a chain: x to y and y to x
    FNDSwapAddress(2, pairs);
    EXPECT_EQ(engine.Call(EntryOf(k)), 20u);
    EXPECT_EQ(SlotAt(EntryOf(k) + 6), ex);
    EXPECT_EQ(EntryOf(bare), ey);  // a node without information: its entry itself
    EXPECT_EQ(EntryOf(x), ex);     // ... but not code that has it
}

}  // namespace
