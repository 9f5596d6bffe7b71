/*
 * Tests the runtime's copying heap: its start-up sizes, when allocation collects, growing the heap
 * and refusing to grow, and which roots survive a collection. The roots covered are protection
 * scopes, interior pointers, the argument and context stacks and the external reference heap.
 * Other tests check that string text and code blocks are freed when their nodes die, the status
 * and trace output, collection requests from another thread, and back traces. Before each test the
 * fixture runs FNDInit and gives nil an immediate cell. Teardown clears debug flags, output and
 * the context-stack pointers, so each test starts from the same heap. Vector makes a node with
 * known contents, which tests use as live data or as garbage.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <thread>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"
#include "services/platform/box.h"
#include "services/platform/low_arena.h"
#include "test_nodes.h"

namespace {

class Heap : public ::testing::Test {
protected:
    void SetUp() override {
        FNDInit();
        // Nil gets a character cell, which is immediate, so fields and roots that hold nil are not
        // pointers into the heap.
        FNDNil = FNDChar(0);
    }
    void TearDown() override {
        FNDSetDebug(0);
        FNDSetOutput(nullptr);
        // The context-stack pointers are cleared because tests point them into low-arena blocks
        // that they then free; a later collection would otherwise walk freed memory.
        FNDCSP = 0;
        FNDCStart = 0;
    }

    // Both helpers count 4-byte words. FNDHP is the allocation pointer, so Free() is 0 exactly
    // when FNDHP has reached FNDHEnd.
    static std::uint32_t Used() { return (FNDHP - FNDHBase) / 4; }
    static std::uint32_t Free() { return (FNDHEnd - FNDHP) / 4; }

    // A vector of n fixnums.
    static FNDCell Vector(std::uint32_t n) {
        FNDCell v;
        // The node needs two header words, the vector tag and the length fixnum, before its n
        // elements. Element k holds FNDFixnum(k), so a test can check a known word after the node
        // moves, for example word 2 + 999 holds FNDFixnum(999).
        FNDAlloc(&v, 2 + n);
        FNDCell* w = FNDWord(v);
        w[0] = FNDTags.Vector;
        w[1] = FNDFixnum(std::int32_t(n));
        for (std::uint32_t k = 0; k < n; ++k) w[2 + k] = FNDFixnum(std::int32_t(k));
        return v;
    }
};

TEST_F(Heap, StartUpState) {
    // 3600000 bytes is 900000 words of 4 bytes, matching FNDHeapWords below; the second semispace
    // (FNDHFS) has the same size.
    EXPECT_EQ(FNDHEnd - FNDHBase, 3600000u);
    EXPECT_EQ(FNDHP, FNDHBase);
    EXPECT_EQ(FNDHFSEnd - FNDHFSBase, 3600000u);
    EXPECT_EQ(FNDASEnd - FNDASBase, 40000u);
    // The argument pointer starts one word below its base, because a push advances the pointer
    // before it writes (the stack-root test does FNDAP += 4, then stores).
    EXPECT_EQ(FNDAP, FNDASBase - 4);
    EXPECT_EQ(FNDERSEnd - FNDERSBase, 200 * FNDSlotBytes);
    EXPECT_EQ(FNDERSP, FNDERSBase - FNDSlotBytes);
    EXPECT_EQ(FNDERHList, FNDERHActBlk);
    EXPECT_EQ(FNDERHSize, 100u);
    // The four constant cells are protected, in the external reference heap.
    EXPECT_EQ(FNDERHFree, FNDERHList + 5 * FNDSlotBytes);
    EXPECT_EQ(FNDNArgs, 1u);
    EXPECT_EQ(FNDCSP, 0u);
    EXPECT_EQ(FNDCStart, 0u);
    EXPECT_EQ(FNDJP, 0xFFFFFFFFu);
    EXPECT_EQ(FNDAcum, FNDUnboundCell);
    EXPECT_EQ(FNDHeapWords, 900000u);
    EXPECT_EQ(FNDHeapTarget, 900000u);
    // Heap addresses must stay below 0x80000000, because a cell with the top bit set reads as a
    // forwarding pointer (compare 0x80001000 in the node-type tests).
    EXPECT_LT(FNDHEnd, 0x80000000u);
}

TEST_F(Heap, AllocationEndingAtTheEndNeedsNoCollection) {
    Vector(10);
    FNDCell rest;
    // This request ends exactly at FNDHEnd. Reaching the end is allowed, so FNDGCCount stays 0.
    FNDAlloc(&rest, Free());
    EXPECT_EQ(FNDHP, FNDHEnd);
    EXPECT_EQ(FNDGCCount, 0u);
}

TEST_F(Heap, GrowthRule) {
    // The live node takes 2 + 849998 = 850000 words. Adding the 100000-word request gives 950000,
    // which is more than the 900000-word heap.
    FNDCell live = Vector(850000 - 2);
    FNDProtect protect(&live);
    FNDCell request;
    FNDAlloc(&request, 100000);
    // After the first collection the 850000 live words leave only 50000 words free, so a second,
    // resizing collection runs. Both semispaces grow to 1150000 words, and the request lands right
    // after the live vector at word 850000.
    EXPECT_EQ(FNDGCCount, 2u);
    EXPECT_EQ(FNDHeapTarget, 1150000u);
    EXPECT_EQ(FNDHeapWords, 1150000u);
    EXPECT_EQ(FNDHEnd - FNDHBase, 4u * 1150000);
    EXPECT_EQ(FNDHFSEnd - FNDHFSBase, 4u * 1150000);
    EXPECT_EQ(request, FNDHBase + 4 * 850000);
    EXPECT_EQ(Used(), 950000u);
    // Word 848000 sits near the end of the big vector, so reading it back shows the whole node was
    // copied across the resize.
    EXPECT_EQ(FNDWord(live)[2 + 848000], FNDFixnum(848000));
}

TEST_F(Heap, GrowthWithoutRoomKeepsTheHeapAsItWas) {
    // The arena (768 MB) holds neither semispace of 2 GB, resp. only one of 400 MB.
    for (std::uint32_t target : {0x1FFFFFFFu, 100000000u}) {
        FNDInit();
        FNDNil = FNDChar(0);
        FNDCell live = Vector(1000);
        FNDProtect protect(&live);
        FNDHeapTarget = target;
        // A growth that fails still reports a finished collection (1). It leaves the heap sizes
        // and the target at 900000 words and does not leave collections disabled.
        EXPECT_EQ(FNDGC(), 1);
        EXPECT_EQ(FNDGCDisable, 0u);
        EXPECT_EQ(FNDHeapWords, 900000u);
        EXPECT_EQ(FNDHeapTarget, 900000u);
        EXPECT_EQ(FNDHEnd - FNDHBase, 4u * 900000);
        EXPECT_EQ(FNDHFSEnd - FNDHFSBase, 4u * 900000);
        EXPECT_EQ(FNDWord(live)[2 + 999], FNDFixnum(999));
        EXPECT_EQ(FNDGC(), 1);
        EXPECT_EQ(FNDWord(live)[2 + 999], FNDFixnum(999));
        FNDCell more;
        // With only 1002 live words, an 800000-word request fits in the unchanged heap without
        // growing it.
        FNDAlloc(&more, 800000);  // the whole former size is usable
    }
    FNDInit();
}

TEST_F(Heap, SemispacesAreReleasedWholeAfterTheBaseMovedUp) {
    KvRecordingBoxHandler boxes;
    // The engine is built before the baseline below is read, so its own low-arena memory is part
    // of the clean figure and does not show up as a leak.
    MvlTheEngine();  // made by the first collection otherwise
    FNDInit();
    const std::size_t clean = detail::LowArenaBytesInUse();
    for (int round = 0; round < 3; ++round) {
        FNDNil = FNDChar(0);
        Vector(100);
        FNDHBase = FNDHP;  // as reading a dump into a heap that holds nodes does
        FNDCell live = Vector(10);
        FNDProtect protect(&live);
        FNDGC();
        FNDGC();
        EXPECT_EQ(FNDWord(live)[2 + 9], FNDFixnum(9));
        // The size is measured from the current base: after collecting, the heap spans a full
        // 900000 words again even though the base had been moved up past the garbage.
        EXPECT_EQ(FNDHEnd - FNDHBase, 4u * 900000);
        FNDInit();
    }
    // No message box is raised, and after three rounds of FNDInit the low-arena usage is back to
    // the baseline.
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(detail::LowArenaBytesInUse(), clean);
}

TEST_F(Heap, RefusedCollectionsThrowAtOnce) {
    // While collections are disabled, FNDAlloc throws at once instead of collecting, and it leaves
    // its result cell set to nil.
    FNDGCDisable = 1;
    FNDCell c;
    try {
        FNDAlloc(&c, 1000000);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "FNDAlloc:Out of heap space on node size 1000000");
    }
    EXPECT_EQ(c, FNDNil);
    // FNDGC1 reads the end address of the request from FNDNArgs: the allocation pointer plus 4
    // bytes per word.
    FNDNArgs = FNDHP + 4 * 1000000;
    try {
        FNDGC1();
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "Out of heap space on node size 1000000");
    }
    EXPECT_EQ(FNDGCCount, 0u);
    FNDGCDisable = 0;
    // A smaller request still succeeds.
    FNDNArgs = FNDHP + 4 * 10;
    // Once collections are enabled again, FNDGC1 collects and returns the end of the 10-word
    // request, 40 bytes past the allocation pointer.
    EXPECT_EQ(FNDGC1(), FNDHP + 40);
}

TEST_F(Heap, InteriorRootsKeepTheirOffset) {
    // Vector(7) is 9 words of garbage, so the surviving 5-word node moves down to FNDHBase.
    Vector(7);  // garbage before it, so the node moves
    FNDCell node = Vector(3);
    // node + 8 points into the node at word 2, its first element, FNDFixnum(0).
    FNDCell third = node + 8;
    FNDCell alsoNode = node;
    FNDProtect protect(&third, &alsoNode);
    ASSERT_EQ(FNDGC(), 1);
    EXPECT_EQ(alsoNode, FNDHBase);
    EXPECT_EQ(third, alsoNode + 8);
    EXPECT_EQ(*FNDWord(third), FNDFixnum(0));
    EXPECT_EQ(Used(), 5u);  // one copy for both roots
}

TEST_F(Heap, RootsOnTheArgumentAndContextStacksAreUpdated) {
    // This is 7 words of garbage. The vector pushed on the argument stack (3 words) is copied
    // first, to FNDHBase, and the context-stack vector (4 words) follows at FNDHBase + 12.
    Vector(5);
    FNDAP += 4;
    *FNDWord(FNDAP) = Vector(1);
    // A context-stack segment: its record [previous, saved pointer] at the top, a cell below.
    auto* stack = static_cast<std::uint32_t*>(KvLowMAlloc(64));
    stack[15] = 0;  // saved pointer
    stack[14] = 0;  // previous record
    stack[13] = Vector(2);
    stack[12] = FNDFixnum(9);
    // FNDCStart points at the segment's record and FNDCSP at its lowest cell, so the scan covers
    // stack[12] and stack[13].
    FNDCStart = FNDAddress(stack + 14);
    FNDCSP = FNDAddress(stack + 12);
    ASSERT_EQ(FNDGC(), 1);
    EXPECT_EQ(*FNDWord(FNDAP), FNDHBase);
    EXPECT_EQ(stack[13], FNDHBase + 12);
    // Word 3 is element 1 of Vector(2), which is FNDFixnum(1).
    EXPECT_EQ(FNDWord(stack[13])[3], FNDFixnum(1));
    EXPECT_EQ(stack[12], FNDFixnum(9));
    FNDAP -= 4;
    KvFree(stack);
}

TEST_F(Heap, DyingStringFreesItsText) {
    FNDCell kept = FNDString("kept text");
    FNDProtect protect(&kept);
    FNDString("a text that dies with its node");
    // String text lives outside the heap and is counted by KvGetMemSz, so freeing the dead
    // string's text lowers the total.
    const std::size_t before = KvGetMemSz();
    ASSERT_EQ(FNDGC(), 1);
    EXPECT_LT(KvGetMemSz(), before);
    EXPECT_STREQ(reinterpret_cast<const char*>(std::uintptr_t(FNDWord(kept)[1])), "kept text");
    const std::size_t after = KvGetMemSz();
    ASSERT_EQ(FNDGC(), 1);
    // A second collection with no new garbage frees no more text, and the kept string's text is
    // not freed.
    EXPECT_EQ(KvGetMemSz(), after);
}

// A code block with one heap reference slot in its code, used by two code-bearing nodes.
struct SharedCode {
    // Two nodes share this block: the code node and the closure. The test below keeps only the
    // closure alive.
    FNDCodeBlock* block;
    FNDCell code, closure;

    explicit SharedCode(FNDCell referenced) {
        // The buffer holds room for the block record, eight bytes of code and one 4-byte reference
        // slot.
        block = static_cast<FNDCodeBlock*>(KvCodeAlloc(20 + 8 + 4));
        *block = FNDCodeBlock{8, 0, 1, 0, 0};
        const std::uint32_t entry = block->EntryAddress();
        unsigned char* bytes = reinterpret_cast<unsigned char*>(std::uintptr_t(entry));
        bytes[0] = 0xB8;  // mov eax, <cell>
        std::memcpy(bytes + 1, &referenced, 4);
        bytes[5] = 0xC3;
        // The reference slot records the address of the instruction's 4-byte operand. That is
        // where the collector finds the embedded cell and rewrites it.
        block->Refs()[0] = entry + 1;
        code = Node(FNDTags.Code, entry);
        closure = Node(FNDTags.FunClosure, entry);
    }
    static FNDCell Node(FNDCell tag, std::uint32_t entry) {
        // Both nodes point at the same entry address. This is how the block's lifetime comes to
        // depend on more than one node.
        return TestCodeNode(tag, FNDNil, entry);
    }
};

TEST_F(Heap, CodeBlockLivesAsLongAsOneOfItsNodes) {
    FNDCell target = Vector(1);
    FNDProtect protectTarget(&target);
    SharedCode shared(target);
    MvlCodeWritten(shared.block->EntryAddress(), 8);
    FNDCell closure = shared.closure;
    FNDProtect protect(&closure);
    MvlEngine engine;
    // The code loads the embedded cell into eax and returns, so the call returns the target
    // vector.
    ASSERT_EQ(engine.Call(shared.block->EntryAddress()), target);

    const std::size_t before = KvGetMemSz();
    ASSERT_EQ(FNDGC(), 1);  // the code node dies, the closure keeps the block
    EXPECT_EQ(KvGetMemSz(), before);
    // The block's Mark equals the current collection count, so this collection reached the block
    // through the closure.
    EXPECT_EQ(shared.block->Mark, FNDGCCount);
    // The cell in the code moved with its node, and the engine runs the rewritten code.
    std::uint32_t embedded;
    std::memcpy(&embedded, reinterpret_cast<void*>(std::uintptr_t(shared.block->Refs()[0])), 4);
    EXPECT_EQ(embedded, target);
    EXPECT_EQ(engine.Call(shared.block->EntryAddress()), target);

    closure = FNDNil;
    ASSERT_EQ(FNDGC(), 1);  // the last node died: the block is freed
    EXPECT_LT(KvGetMemSz(), before);
}

// The stack holds 200 slots. The 201st push throws, and FNDERSP is left at FNDERSEnd.
TEST_F(Heap, ExternalReferenceStackOverflow) {
    FNDCell cells[201] = {};
    for (int k = 0; k < 200; ++k) FNDERSPush(&cells[k]);
    try {
        FNDERSPush(&cells[200]);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepOutOfMemory& e) {
        EXPECT_STREQ(e.what(), "External reference stack is full");
    }
    EXPECT_EQ(FNDERSP, FNDERSEnd);
    // These pushes were not made through a scope, so the stack pointer is put back by hand.
    FNDERSP = FNDERSBase - FNDSlotBytes;

    // A protection scope brings the stack back also when it is left by an exception.
    try {
        FNDProtect protect(&cells[0], &cells[1]);
        throw KvException("x");
    } catch (const KvException&) {
    }
    EXPECT_EQ(FNDERSP, FNDERSBase - FNDSlotBytes);
}

TEST_F(Heap, ExternalReferenceHeap) {
    FNDCell a = Vector(1), b = Vector(2), c = Vector(3);
    const std::uint32_t first = FNDERHFree;
    FNDHeapProtect(&a);
    FNDHeapProtect(&b);
    FNDHeapProtect(&c);
    FNDHeapDeprotect(&a);
    auto slot = [](std::uint32_t at) { return *reinterpret_cast<FNDCell**>(std::uintptr_t(at)); };
    // Deprotecting a moved the last entry, c, into a's slot. The list stays packed, and the free
    // pointer falls back by one slot.
    EXPECT_EQ(slot(first), &c);
    EXPECT_EQ(slot(first + FNDSlotBytes), &b);
    EXPECT_EQ(FNDERHFree, first + 2 * FNDSlotBytes);
    try {
        FNDHeapDeprotect(&a);
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound& e) {
        EXPECT_STREQ(e.what(), "External reference not found");
    }

    // Past one block a new block is chained; its variables stay roots.
    const std::uint32_t firstBlock = FNDERHList;
    // 120 entries are more than the 100-slot block can hold, which forces a new block. The new
    // block becomes both the list head and the active block, and its slot 0 links back to the
    // first block.
    FNDCell many[120];
    for (FNDCell& cell : many) {
        cell = FNDFixnum(1);
        FNDHeapProtect(&cell);
    }
    EXPECT_NE(FNDERHList, firstBlock);
    EXPECT_EQ(FNDERHActBlk, FNDERHList);
    EXPECT_EQ(FNDAddress(slot(FNDERHList)), firstBlock);
    many[119] = Vector(4);
    // FNDHeapSave sets a to unbound and registers it again; the later FNDHeapDeprotect(&a)
    // succeeds only because of that.
    FNDHeapSave(&a);
    EXPECT_EQ(a, FNDUnbound);
    ASSERT_EQ(FNDGC(), 1);
    // The collection updated many[119], which sits in the new block, and b, which sits in the
    // first block.
    EXPECT_EQ(FNDWord(many[119])[1], FNDFixnum(4));
    EXPECT_EQ(FNDWord(b)[1], FNDFixnum(2));
    for (FNDCell& cell : many) FNDHeapDeprotect(&cell);
    FNDHeapDeprotect(&a);
    FNDHeapDeprotect(&b);
    FNDHeapDeprotect(&c);
    EXPECT_EQ(FNDERHFree, FNDERHList + 5 * FNDSlotBytes);  // back to the four constants
}

TEST_F(Heap, HeapStatusOnAnEmptyHeap) {
    const FNDCell list = FNDHeapStatus();
    std::int32_t values[4];
    FNDCell at = list;
    for (std::int32_t& value : values) {
        // FNDHeapStatus returns a chain of four conses: each holds a fixnum in word 1 and the next
        // cons in word 2.
        ASSERT_EQ(FNDWord(at)[0], FNDTags.Cons);
        value = FNDFixnumValue(FNDWord(at)[1]);
        at = FNDWord(at)[2];
    }
    EXPECT_EQ(at, FNDNil);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], 900000);
    EXPECT_EQ(values[2], 0);
    EXPECT_EQ(values[3], std::int32_t(KvGetMemSz()));
}

TEST_F(Heap, TraceLines) {
    std::ostringstream out;
    FNDSetOutput(&out);
    // Debug bit 0x20 turns on one trace line per collection. "KC" counts thousands of cells:
    // 900000 / 1024 gives 878.
    FNDSetDebug(0x20);
    FNDGC();
    const long memory = long(KvGetMemSz() / 1024);
    EXPECT_EQ(out.str(), "[Use:" + std::to_string(memory) + "K 0KC Free: 878KC -> 1GC Use:" +
                             std::to_string(memory) + "K 0KC Free:878KC]\n");
    out.str("");
    FNDGCDisable = 1;
    // A disabled collection returns 0 and prints only "[GC Disabled]".
    EXPECT_EQ(FNDGC(), 0);
    FNDGCDisable = 0;
    EXPECT_EQ(out.str(), "[GC Disabled]\n");

    // A resizing collection says so.
    out.str("");
    // A target of 901120 words is 880 × 1024, so the trace line shows the new size as "880KC".
    FNDHeapTarget = 901120;
    FNDGC();
    EXPECT_NE(out.str().find("(RESIZE 880KC) "), std::string::npos);
}

TEST_F(Heap, MemoryStatusLines) {
    std::ostringstream out;
    FNDSetOutput(&out);
    FNDMemoryStatus();
    std::istringstream lines(out.str());
    std::string label;
    unsigned long long value;
    for (const char* expected :
         {"dwMemoryLoad", "dwTotalPhys", "dwAvailPhys", "dwTotalPageFile", "dwAvailPageFile",
          "dwTotalVirtual", "dwAvailVirtual", "Virtual", "Page"}) {
        // FNDMemoryStatus prints nine label-and-number pairs, and nothing follows the last one.
        ASSERT_TRUE(lines >> label >> value);
        EXPECT_EQ(label, expected);
    }
    EXPECT_FALSE(lines >> label);
}

TEST_F(Heap, CollectionAskedOnAnotherThreadWaitsForTheInterpreterThread) {
    Vector(100);
    int answer = -1;
    // Called from another thread, FNDGC does not collect. It returns 0 and only records that a
    // collection is wanted.
    std::thread other([&] { answer = FNDGC(); });
    other.join();
    EXPECT_EQ(answer, 0);
    EXPECT_TRUE(FNDCollectionWanted());
    EXPECT_EQ(FNDGCCount, 0u);
    FNDCell c;
    // The next allocation on this thread runs the pending collection. The 102-word garbage vector
    // is gone, so c lands at FNDHBase.
    FNDAlloc(&c, 2);
    EXPECT_EQ(FNDGCCount, 1u);
    EXPECT_FALSE(FNDCollectionWanted());
    EXPECT_EQ(c, FNDHBase);  // the garbage is gone
}

TEST_F(Heap, NewBackTrace) {
    for (std::int32_t n : {0, -3}) {
        // A count of zero or less gives a block whose count word is 0.
        std::uint32_t* block = FNDNewBackTrace(n);
        EXPECT_EQ(block[0], 0u);
        KvFree(block);
    }
    // A frame chain: [link, return address] records below a context-stack pointer.
    auto* area = static_cast<std::uint32_t*>(KvLowMAlloc(64));
    std::uint32_t* frame2 = area + 8;
    std::uint32_t* frame1 = area + 10;
    frame2[0] = 0;
    frame2[1] = 0x2222;
    frame1[0] = FNDAddress(frame2);
    frame1[1] = 0x1111;
    // The chain starts at FNDCSP: area[0] links to frame1, frame1 links to frame2, and frame2's
    // link of 0 ends the walk. The first return address is read from area[2].
    area[0] = FNDAddress(frame1);
    area[2] = 0x0F0F;
    FNDCSP = FNDAddress(area);
    std::uint32_t* all = FNDNewBackTrace(5);
    // Word 0 holds the number of return addresses found, and the addresses follow in order from
    // the innermost frame.
    EXPECT_EQ(all[0], 3u);
    EXPECT_EQ(all[1], 0x0F0Fu);
    EXPECT_EQ(all[2], 0x1111u);
    EXPECT_EQ(all[3], 0x2222u);
    std::uint32_t* two = FNDNewBackTrace(2);
    // A limit of 2 stops the walk after frame1.
    EXPECT_EQ(two[0], 2u);
    EXPECT_EQ(two[2], 0x1111u);
    KvFree(all);
    KvFree(two);
    KvFree(area);
}

TEST_F(Heap, BackTraceFindsTheCodeOfAReturnAddress) {
    FNDCell info = Vector(0);
    SharedCode shared(FNDFixnum(0));
    // The code node keeps nil in word 1, so the back trace can only report the closure.
    FNDWord(shared.closure)[1] = info;  // only nodes with information count
    auto* stack = static_cast<std::uint32_t*>(KvLowMAlloc(64));
    stack[15] = 0;
    stack[14] = 0;
    stack[13] = FNDFixnum(3);
    stack[12] = shared.block->EntryAddress() + 5;  // a return address inside the code
    stack[11] = info;                              // heap references are skipped
    FNDCStart = FNDAddress(stack + 14);
    FNDCSP = FNDAddress(stack + 11);
    // The return address at stack[12] falls inside the shared code and maps to the closure. The
    // fixnum and the heap reference are not return addresses.
    EXPECT_EQ(FNDBackTrace(0), shared.closure);
    // There is only one return address on the stack, so index 1 finds nothing.
    EXPECT_EQ(FNDBackTrace(1), FNDNil);
    EXPECT_EQ(FNDFindCode(shared.block->EntryAddress() + 9), shared.closure);  // CodeSz + 1
    EXPECT_EQ(FNDFindCode(shared.block->EntryAddress() + 10), FNDNil);
    KvFree(stack);
}

}  // namespace
