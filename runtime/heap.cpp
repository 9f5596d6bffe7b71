// The heap: two semispaces, bump allocation and a copying collector; the external reference
// stack and heap that protect cells held by native code; statistics and back traces.
#include <sys/sysinfo.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"

namespace {

// Set by FNDGC when it is called on a thread other than the interpreter's; the next MakeRoom on
// the interpreter thread collects, and that collection clears it.
std::atomic<bool> g_CollectionWanted{false};
// The block of the current semispace: FNDHBase moves up when a dump is read into a heap that
// holds nodes, and the nodes below it are no longer part of the heap.
std::uint32_t g_HeapArea = 0;
// Recorded by FNDInit; FNDGC collects only when it is called on this thread.
std::thread::id g_InterpreterThread;
bool g_Initialised = false;

std::uint32_t NewArea(std::size_t bytes) {
    return FNDAddress(detail::LowUncountedAlloc(bytes));
}
void FreeArea(std::uint32_t address) {
    detail::LowUncountedFree(reinterpret_cast<void*>(std::uintptr_t(address)));
}
// A new semispace of `words` words, or 0 when there is no room for it.
std::uint32_t NewSemispace(std::uint32_t words) {
    try {
        return NewArea(4 * std::size_t(words));
    } catch (const KvExcepOutOfMemory&) {
        return 0;
    }
}

FNDCell** Slot(std::uint32_t address) {
    return reinterpret_cast<FNDCell**>(std::uintptr_t(address));
}

// Counts from FNDHBase, so nodes left below a moved base are not counted.
std::uint32_t UsedWords() {
    return (FNDHP - FNDHBase) / 4;
}
std::uint32_t FreeWords() {
    return (FNDHEnd - FNDHP) / 4;
}

// Frees every area FNDInit took plus each extra external reference heap block, following each
// block's slot 0, which links to the next older block.
void ReleaseAreas() {
    FreeArea(g_HeapArea);
    FreeArea(FNDHFSBase);
    FreeArea(FNDASBase);
    FreeArea(FNDERSBase);
    for (std::uint32_t block = FNDERHList; block != 0;) {
        const auto next = std::uint32_t(reinterpret_cast<std::uintptr_t>(*Slot(block)));
        FreeArea(block);
        block = next;
    }
}

// One collection's copy area and the code slots it rewrote.
struct Collection {
    // oldBase and oldTop bound the semispace being emptied; free is the bump pointer in the copy
    // area.
    std::uint32_t oldBase, oldTop;
    std::uint32_t free;
    std::vector<std::uint32_t> changedCodeSlots;

    // Non-references and cells outside [oldBase, oldTop) stay as they are. A node is copied whole
    // from its tag word (found with FNDFindNode when c points inside it), and each old word gets
    // the address of its copy with the top bit set, so inner cells map too: a node at A copied to
    // F makes A+8 read F+8|0x80000000, and Evacuate(A+8) answers F+8.
    FNDCell Evacuate(FNDCell c) {
        if (!FNDRefP(c) || c < oldBase || c >= oldTop) return c;
        const FNDCell w = *FNDWord(c);
        if (FNDForwardP(w)) return w & 0x7FFFFFFFu;
        const std::uint32_t node = FNDTagP(w) ? c : FNDFindNode(c);
        const std::uint32_t words = FNDNodeWords(FNDWord(node));
        std::memcpy(FNDWord(free), FNDWord(node), 4 * std::size_t(words));
        for (std::uint32_t k = 0; k < words; ++k) {
            FNDWord(node)[k] = (free + 4 * k) | 0x80000000u;
        }
        free += 4 * words;
        return *FNDWord(c) & 0x7FFFFFFFu;
    }

    void EvacuateVariable(FNDCell* variable) { *variable = Evacuate(*variable); }

    // Only slots whose value changed are recorded, so the engines retranslate just the code that
    // holds them.
    void EvacuateCodeSlot(std::uint32_t slot) {
        FNDCell value;
        std::memcpy(&value, FNDWord(slot), 4);
        const FNDCell moved = Evacuate(value);
        if (moved != value) {
            std::memcpy(FNDWord(slot), &moved, 4);
            changedCodeSlots.push_back(slot);
        }
    }

    // Each root is a variable rewritten in place with its value's new address.
    void Roots() {
        // 1. The external reference heap.
        for (std::uint32_t block = FNDERHList; block != 0;
             block = std::uint32_t(reinterpret_cast<std::uintptr_t>(*Slot(block)))) {
            // Older blocks are full and the active block is used only up to FNDERHFree; slot 0 of
            // each block is the link, and every other slot holds the address of a protected
            // variable, not a cell.
            const std::uint32_t end =
                block == FNDERHActBlk ? FNDERHFree : block + FNDERHSize * FNDSlotBytes;
            for (std::uint32_t s = block + FNDSlotBytes; s < end; s += FNDSlotBytes) {
                EvacuateVariable(*Slot(s));
            }
        }
        // 2. The external reference stack.
        for (std::uint32_t s = FNDERSBase; s <= FNDERSP && s < FNDERSEnd; s += FNDSlotBytes) {
            // FNDERSP points at the top used slot, so it is included; the FNDERSEnd bound keeps a
            // pointer past the stack out of the scan.
            EvacuateVariable(*Slot(s));
        }
        // 3. The argument stack.
        for (std::uint32_t s = FNDASBase; s <= FNDAP; s += 4) EvacuateVariable(FNDWord(s));
        // 4. The context stack, segment by segment, each down to the current pointer.
        if (FNDCSP != 0) {
            // Each segment record's word 0 links to the next record; slots are scanned from just
            // below the record down to FNDCSP, and the s < record test ends the loop if s wraps
            // below zero.
            for (std::uint32_t record = FNDCStart; record != 0; record = *FNDWord(record)) {
                for (std::uint32_t s = record - 4; s >= FNDCSP && s < record; s -= 4) {
                    EvacuateVariable(FNDWord(s));
                }
            }
        }
        // 5. The types' information.
        for (FNDDescriptor* d = FNDFirstDescriptor(); d != nullptr; d = d->Next) {
            EvacuateVariable(&d->TypeInfo);
        }
    }

    // Walks the copy area from scan to free while free grows with each evacuation, so it ends once
    // every copied node has been scanned. A negative PtrCount means a fixnum count in node[1],
    // that many cells after it, then RawCount raw words.
    void Scan(std::uint32_t scan) {
        while (scan < free) {
            FNDCell* node = FNDWord(scan);
            const FNDDescriptor* d = FNDDescriptorOf(node[0]);
            if (d->PtrCount < 0) {
                const std::uint32_t n = std::uint32_t(FNDFixnumValue(node[1]));
                for (std::uint32_t k = 0; k < n; ++k) EvacuateVariable(node + 2 + k);
                scan += 4 * (2 + n + d->RawCount);
            } else if (d->PtrCount > 0 && d->RawCount > 0) {
                // A code-bearing node: its information cell, then (once per collection) the
                // heap references of its code block.
                EvacuateVariable(node + 1);
                // node[2] is the code entry and is not evacuated; the block's Mark, compared with
                // the count raised at the start of each collection, keeps a shared block from
                // being processed twice.
                FNDCodeBlock* block = FNDCodeBlock::OfEntry(node[2]);
                if (block->Mark != FNDGCCount) {
                    block->Mark = FNDGCCount;
                    const std::uint32_t* refs = block->Refs();
                    for (std::uint32_t k = 0; k < block->RefSz; ++k) EvacuateCodeSlot(refs[k]);
                }
                scan += 4 * (1 + std::uint32_t(d->PtrCount) + d->RawCount);
            } else {
                // Ordinary nodes: PtrCount cells after the tag, then RawCount words that are
                // copied but not scanned.
                for (std::int32_t k = 0; k < d->PtrCount; ++k) EvacuateVariable(node + 1 + k);
                scan += 4 * (1 + std::uint32_t(d->PtrCount) + d->RawCount);
            }
        }
    }

    // Runs after copying: a tag word still in the old semispace belongs to a node nothing reached,
    // so its type's Delete is called on it; forwarded nodes are stepped over by the size of their
    // copy, since their own words were overwritten.
    void Sweep() {
        MvlEngine& engine = MvlActiveEngine();
        for (std::uint32_t pos = oldBase; pos < oldTop;) {
            const FNDCell w = *FNDWord(pos);
            if (FNDTagP(w)) {
                const std::uint32_t words = FNDNodeWords(FNDWord(pos));
                const FNDDescriptor* d = FNDDescriptorOf(w);
                if (d->Delete != 0) {
                    try {
                        engine.Call(d->Delete, {pos});
                    } catch (const std::exception& e) {
                        // A collection must not throw (counted allocations call it).
                        FNDOutput() << "Delete of a " << d->Name << " node failed: " << e.what()
                                    << std::endl;
                    }
                }
                pos += 4 * words;
            } else if (FNDForwardP(w)) {
                pos += 4 * FNDNodeWords(FNDWord(w & 0x7FFFFFFFu));
            } else {
                KvVerify(FNDTagP(w) || FNDForwardP(w));
                pos += 4;
            }
        }
    }
};

void TraceBegin(const char* head) {
    FNDOutput() << head << KvGetMemSz() / 1024 << "K " << UsedWords() / 1024
                << "KC Free: " << FreeWords() / 1024 << "KC -> " << std::flush;
}

// Computed in 64 bits so that a large request cannot wrap past FNDHEnd.
bool Fits(std::uint32_t words) {
    return std::uint64_t(FNDHP) + 4 * std::uint64_t(words) <= FNDHEnd;
}

// Makes room for `words` words as the allocation rule says; false when there is none.
bool MakeRoom(std::uint32_t words) {
    // A collection asked for from another thread is made first, unless collections are held off.
    if (g_CollectionWanted.load(std::memory_order_acquire) && FNDGCDisable == 0) FNDGC();
    if (Fits(words)) return true;
    FNDGC();
    const std::uint64_t wanted = std::uint64_t(UsedWords()) + FNDHeapMargin + words;
    // When a collection still leaves no room, the target grows to used + margin + request words,
    // capped at 0x1FFFFFFF: with 1,000,000 used, margin 200,000 and a 50,000-word request it
    // becomes 1,250,000, and the next FNDGC makes semispaces of that size.
    if (wanted > FNDHeapTarget) {
        FNDHeapTarget = wanted > 0x1FFFFFFFu ? 0x1FFFFFFFu : std::uint32_t(wanted);
    }
    // The target never drops below the current size.
    if (FNDHeapTarget < FNDHeapWords) FNDHeapTarget = FNDHeapWords;
    if (Fits(words)) return true;
    FNDGC();
    return Fits(words);
}

}  // namespace

bool FNDCollectionWanted() {
    return g_CollectionWanted.load(std::memory_order_acquire);
}

void FNDInit() {
    if (g_Initialised) ReleaseAreas();  // a fresh machine (tests)
    g_Initialised = true;
    g_InterpreterThread = std::this_thread::get_id();
    g_CollectionWanted = false;

    FNDERHSize = 100;
    // Slot 0 of a block links to the next older block (null for the first), so use starts one slot
    // in.
    const std::uint32_t block = NewArea(FNDERHSize * FNDSlotBytes);
    *Slot(block) = nullptr;
    FNDERHList = FNDERHActBlk = block;
    FNDERHFree = block + FNDSlotBytes;

    FNDERSBase = NewArea(FNDERSSlots * FNDSlotBytes);
    FNDERSEnd = FNDERSBase + FNDERSSlots * FNDSlotBytes;
    // FNDERSP and FNDAP point at the top used slot, so an empty stack starts one slot below its
    // base.
    FNDERSP = FNDERSBase - FNDSlotBytes;

    FNDASBase = NewArea(FNDASSlots * 4);
    FNDASEnd = FNDASBase + FNDASSlots * 4;
    FNDCStart = 0;
    FNDAP = FNDASBase - 4;
    FNDNArgs = FNDFixnum(0);
    FNDCSP = 0;
    FNDJP = 0xFFFFFFFFu;

    FNDHBase = NewArea(FNDInitialHeapBytes);
    FNDHEnd = FNDHBase + FNDInitialHeapBytes;
    FNDHP = FNDHBase;
    // Heap addresses must stay below 0x80000000, since the top bit marks forwarding words during a
    // collection.
    if (FNDHEnd & 0x80000000u) {
        KvVerifyFun("!((unsigned) FNDHEnd & 0x80000000u)", __FILE__, __LINE__, nullptr);
    }
    // g_HeapArea keeps the block's start for freeing even after FNDHBase moves up.
    g_HeapArea = FNDHBase;
    FNDHFSBase = NewArea(FNDInitialHeapBytes);
    FNDHFSEnd = FNDHFSBase + FNDInitialHeapBytes;
    if (FNDHFSEnd & 0x80000000u) {
        KvVerifyFun("!((unsigned) FNDHFSEnd & 0x80000000u)", __FILE__, __LINE__, nullptr);
    }

    FNDHeapWords = FNDInitialHeapBytes / 4;
    FNDHeapTarget = FNDInitialHeapBytes / 4;
    FNDHeapMargin = 200000;
    FNDGCCount = 0;

    // The constants start unbound and are protected, so each collection updates them wherever
    // their nodes move.
    FNDUnbound = FNDUnboundCell;
    FNDHeapProtect(&FNDUnbound);
    FNDTrue = FNDUnboundCell;
    FNDHeapProtect(&FNDTrue);
    FNDFalse = FNDUnboundCell;
    FNDHeapProtect(&FNDFalse);
    FNDNil = FNDUnboundCell;
    FNDHeapProtect(&FNDNil);
    FNDAcum = FNDUnboundCell;
    FNDClo = FNDUnboundCell;
    FNDGCDisable = 0;
}

void FNDAlloc(FNDCell* out, std::uint32_t words) {
    *out = FNDNil;
    if (!MakeRoom(words)) {
        throw KvExcepOutOfMemory("FNDAlloc:Out of heap space on node size %d", int(words));
    }
    *out = FNDHP;
    FNDHP += 4 * words;
}

std::uint32_t FNDGC1() {
    // The request is the distance in words from FNDHP to the address held in FNDNArgs; a negative
    // distance counts as no room. FNDHP is not advanced: the end of the granted space is returned.
    const std::int32_t words = std::int32_t(FNDNArgs - FNDHP) / 4;
    if (words < 0 || !MakeRoom(std::uint32_t(words))) {
        throw KvExcepOutOfMemory("Out of heap space on node size %d", int(words));
    }
    return FNDHP + 4 * std::uint32_t(words);
}

int FNDGC() {
    // Before FNDInit there is no heap, so nothing is collected.
    if (!g_Initialised) return 0;
    // The heap belongs to the interpreter thread. A counted allocation on another thread only
    // asks for a collection; the interpreter thread makes it at its next allocation.
    if (std::this_thread::get_id() != g_InterpreterThread) {
        g_CollectionWanted.store(true, std::memory_order_release);
        return 0;
    }
    if (FNDGCDisable != 0) {
        if (FNDDebugFlags & 0x20) FNDOutput() << "[GC Disabled]" << std::endl;
        return 0;
    }
    // While this is set, calls made from Delete functions or nested allocations return 0 instead
    // of collecting again.
    FNDGCDisable = 1;
    g_CollectionWanted.store(false, std::memory_order_release);
    const bool trace = (FNDDebugFlags & 0x20) != 0;
    if (trace) TraceBegin("[Use:");

    // Growth, step one: the copy area is replaced by one of the target size before copying, so the
    // survivors land in the larger space.
    if (FNDHeapWords < FNDHeapTarget) {
        if (trace) FNDOutput() << "(RESIZE " << FNDHeapTarget / 1024 << "KC) ";
        // Without room for the larger size the heap keeps its size (a collection must not
        // throw, nor leave the machine without a copy area).
        if (const std::uint32_t area = NewSemispace(FNDHeapTarget)) {
            FreeArea(FNDHFSBase);
            FNDHFSBase = area;
            FNDHFSEnd = FNDHFSBase + 4 * FNDHeapTarget;
        } else {
            FNDHeapTarget = FNDHeapWords;
        }
    }

    ++FNDGCCount;
    // Roots, then Scan, then Sweep: Sweep relies on every reachable node already being forwarded,
    // and copying starts at the copy area's base.
    Collection gc{FNDHBase, FNDHP, FNDHFSBase, {}};
    const std::uint32_t copyBase = FNDHFSBase, copyEnd = FNDHFSEnd;
    gc.Roots();
    gc.Scan(copyBase);
    gc.Sweep();
    detail::FreeQueuedCode();

    std::uint32_t newCopyArea = 0;
    std::uint32_t end = copyEnd;
    // Growth, step two: the emptied old semispace is freed and a new one of the target size
    // becomes the copy area for the next collection.
    if (FNDHeapWords < FNDHeapTarget && (newCopyArea = NewSemispace(FNDHeapTarget)) != 0) {
        FreeArea(g_HeapArea);
        FNDHFSBase = newCopyArea;
        FNDHFSEnd = FNDHFSBase + 4 * FNDHeapTarget;
        FNDHeapWords = FNDHeapTarget;
    } else if (FNDHeapWords < FNDHeapTarget) {
        // No room for the second larger semispace: both keep the former size.
        FNDHFSBase = g_HeapArea;
        FNDHFSEnd = FNDHEnd;
        FNDHeapTarget = FNDHeapWords;
        // The live heap sits in the larger area, but its end is held at the former size so that
        // both semispaces match.
        end = copyBase + 4 * FNDHeapWords;
    } else {
        FNDHFSBase = g_HeapArea;
        FNDHFSEnd = FNDHEnd;
    }
    // The semispaces swap: the copy area becomes the heap, and bumping goes on from where copying
    // stopped.
    g_HeapArea = copyBase;
    FNDHBase = copyBase;
    FNDHP = gc.free;
    FNDHEnd = end;

    // Cells embedded in code moved: the engines must translate that code again.
    if (gc.changedCodeSlots.size() > 64) {
        MvlAllCodeWritten();
    } else {
        for (std::uint32_t slot : gc.changedCodeSlots) MvlCodeWritten(slot, 4);
    }

    if (trace) {
        FNDOutput() << FNDGCCount << "GC Use:" << KvGetMemSz() / 1024 << "K " << UsedWords() / 1024
                    << "KC Free:" << FreeWords() / 1024 << "KC]\n"
                    << std::flush;
    }
    --FNDGCDisable;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Protection

void FNDErrorERSFull() {
    throw KvExcepOutOfMemory("External reference stack is full");
}

void FNDHeapProtect(FNDCell* variable) {
    // The active block is full when FNDERHFree reaches its end: a new block is linked in front of
    // the list and becomes active, its slot 0 pointing to the former head.
    if (FNDERHFree == FNDERHActBlk + FNDERHSize * FNDSlotBytes) {
        // Collections are held off while the block is taken, and allowed again before any failure
        // is rethrown.
        ++FNDGCDisable;
        std::uint32_t block;
        try {
            block = NewArea(FNDERHSize * FNDSlotBytes);
        } catch (...) {
            --FNDGCDisable;
            throw;
        }
        --FNDGCDisable;
        *Slot(block) = reinterpret_cast<FNDCell*>(std::uintptr_t(FNDERHList));
        FNDERHList = FNDERHActBlk = block;
        FNDERHFree = block + FNDSlotBytes;
    }
    *Slot(FNDERHFree) = variable;
    FNDERHFree += FNDSlotBytes;
}

// Finds the first slot holding this variable's address and fills it with the last used slot, so
// slot order is not kept; if the active block is empty, it is freed first and the older, full
// block becomes active. A variable that is not protected throws KvExcepNotFound.
void FNDHeapDeprotect(FNDCell* variable) {
    for (std::uint32_t block = FNDERHList; block != 0;
         block = std::uint32_t(reinterpret_cast<std::uintptr_t>(*Slot(block)))) {
        const std::uint32_t end =
            block == FNDERHActBlk ? FNDERHFree : block + FNDERHSize * FNDSlotBytes;
        for (std::uint32_t s = block + FNDSlotBytes; s < end; s += FNDSlotBytes) {
            if (*Slot(s) != variable) continue;
            if (FNDERHFree == FNDERHActBlk + FNDSlotBytes) {
                // The active block is empty: the last used slot is in the next older block,
                // which becomes the active one again.
                const auto older =
                    std::uint32_t(reinterpret_cast<std::uintptr_t>(*Slot(FNDERHActBlk)));
                FreeArea(FNDERHActBlk);
                FNDERHList = FNDERHActBlk = older;
                FNDERHFree = older + FNDERHSize * FNDSlotBytes;
            }
            *Slot(s) = *Slot(FNDERHFree - FNDSlotBytes);
            FNDERHFree -= FNDSlotBytes;
            return;
        }
    }
    throw KvExcepNotFound("External reference not found");
}

void FNDHeapSave(FNDCell* variable) {
    *variable = FNDUnbound;
    FNDHeapProtect(variable);
}

// ---------------------------------------------------------------------------------------------
// Statistics, trace and back traces

FNDCell FNDHeapStatus() {
    // Collects first, so the numbers describe the live heap; the answer is the list (collections,
    // free words, used words, memory size).
    FNDGC();
    const FNDCell count = FNDFixnum(std::int32_t(FNDGCCount));
    const FNDCell freeWords = FNDFixnum(std::int32_t(FreeWords()));
    const FNDCell usedWords = FNDFixnum(std::int32_t(UsedWords()));
    const FNDCell memory = FNDFixnum(std::int32_t(KvGetMemSz()));
    FNDCell list = FNDCons(memory, FNDNil);
    list = FNDCons(usedWords, list);
    list = FNDCons(freeWords, list);
    return FNDCons(count, list);
}

void FNDMemoryStatus() {
    // The system's memory as this machine reports it; the script machine's virtual memory is
    // the low arena it runs in.
    struct sysinfo info {};
    sysinfo(&info);
    // A mem_unit of 0 is taken as 1 byte.
    const unsigned long long unit = info.mem_unit != 0 ? info.mem_unit : 1;
    const unsigned long long totalPhys = info.totalram * unit, availPhys = info.freeram * unit;
    const unsigned long long totalPage = (info.totalram + info.totalswap) * unit;
    const unsigned long long availPage = (info.freeram + info.freeswap) * unit;
    const unsigned long long totalVirtual = KvLowArenaSize();
    const unsigned long long usedVirtual =
        KvGetMemSz() < totalVirtual ? KvGetMemSz() : totalVirtual;
    const unsigned long long availVirtual = totalVirtual - usedVirtual;
    // Load is the used share of physical memory: 8 GiB total with 2 GiB free gives 100 - 25 = 75.
    const unsigned long long load = totalPhys != 0 ? 100 - availPhys * 100 / totalPhys : 0;
    std::ostream& out = FNDOutput();
    out << "dwMemoryLoad " << load << "\n"
        << "dwTotalPhys " << totalPhys << "\n"
        << "dwAvailPhys " << availPhys << "\n"
        << "dwTotalPageFile " << totalPage << "\n"
        << "dwAvailPageFile " << availPage << "\n"
        << "dwTotalVirtual " << totalVirtual << "\n"
        << "dwAvailVirtual " << availVirtual << "\n"
        << "Virtual " << totalVirtual - availVirtual << "\n"
        << "Page " << totalPage - availPage << "\n";
}

// Answers the former flags; bit 0x20 traces each collection.
std::int32_t FNDSetDebug(std::int32_t flags) {
    const std::int32_t previous = std::int32_t(FNDDebugFlags);
    FNDDebugFlags = std::uint32_t(flags);
    return previous;
}

// Searches the context stack segment by segment, from FNDCSP up to each record, for words that
// FNDFindCode maps to a code node, skipping heap references and addresses within the context
// stack; n counts from 0, so n = 1 answers the second node found, and FNDNil comes back when fewer
// exist.
FNDCell FNDBackTrace(std::int32_t n) {
    std::uint32_t lower = FNDCSP;
    for (std::uint32_t record = FNDCStart; record != 0;) {
        for (std::uint32_t w = lower; w < record - 4; w += 4) {
            const std::uint32_t value = *FNDWord(w);
            if (FNDSafeRefP(value) || (value >= FNDCSP && value <= FNDCStart)) continue;
            const FNDCell node = FNDFindCode(value);
            if (node == FNDNil) continue;
            if (n <= 0) return node;
            --n;
        }
        // Record word 1 holds the lower bound of the next segment, word 0 the next record.
        lower = FNDWord(record)[1];
        record = FNDWord(record)[0];
    }
    return FNDNil;
}

std::uint32_t* FNDNewBackTrace(std::int32_t n) {
    // At least the count word, so that n <= 0 answers an empty back trace.
    const std::uint32_t capacity = n > 0 ? std::uint32_t(n) : 0;
    // The caller owns the KvLowMAlloc block: word 0 holds the count, then up to n entries, so n =
    // 3 allocates 16 bytes.
    auto* block = static_cast<std::uint32_t*>(KvLowMAlloc(4 * (std::size_t(capacity) + 1)));
    block[0] = 0;
    if (capacity == 0 || FNDCSP == 0) return block;
    std::uint32_t stored = 0;
    // The first entry is word 2 of the frame at FNDCSP; after it each link is followed, and a link
    // that is a heap reference leads through that node's word 0 to the frame.
    block[1 + stored++] = FNDWord(FNDCSP)[2];
    for (std::uint32_t f = *FNDWord(FNDCSP); f != 0 && stored < capacity;) {
        if (FNDSafeRefP(f)) {
            const std::uint32_t frame = FNDWord(f)[0];
            block[1 + stored++] = FNDWord(frame)[1];
            f = FNDWord(frame)[0];
        } else {
            block[1 + stored++] = FNDWord(f)[1];
            f = FNDWord(f)[0];
        }
    }
    block[0] = stored;
    return block;
}
