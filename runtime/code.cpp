// Code blocks, code labels, the assembler and the natives that exchange and re-link code.
//
// The assembler takes the compiler's item list:
//   a fixnum n                  one byte, the low 8 bits of n
//   a label node                4 bytes: the label's value            C reference, absolute
//   a reference node            4 bytes: its address                  C reference, absolute
//   a string node               4 bytes: the named value of that name C reference, absolute
//   a directive: a vector [character, operand]
//     'E' label or name         the label / named value gets the current position
//     'L' cell                  4 bytes: the cell    heap reference (pointer), type ref (type)
//     'T' type value            4 bytes: its tag word                 type reference
//     'W' fixnum                4 bytes: its integer value
//     'r' reference, label, name, or vector [code node, fixnum k]
//                               4 bytes: target - (slot + 4)  C reference, relative, except
//                               for a label placed in the same list (its distance is fixed)
// Two passes (sizing, then counting the table entries) fix the block's size before anything
// is allocated; the third writes it.
//
// Every host write into code tells the engines (MvlCodeWritten), so that none of them runs a
// stale translation; a definition that lets the registry patch the slots waiting for it is
// followed by MvlAllCodeWritten (only the registry knows where they are).
#include "runtime/code.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"

namespace {

std::uint32_t g_CodeToFree = 0;  // entries of blocks to free after the sweep, linked by TRefSz

// A write into code that may already have run.
void PatchSlot(std::uint32_t slot, std::uint32_t value) {
    FNDWriteSlot(slot, value);
    MvlCodeWritten(slot, 4);
}

// The tag of the node a cell refers to, 0 for any other cell.
FNDCell NodeTag(FNDCell c) {
    return FNDSafeRefP(c) && FNDTagP(*FNDWord(c)) ? *FNDWord(c) : 0;
}

// The payload of a label, reference or string node (its raw word).
std::uint32_t RawWord(FNDCell node) {
    return FNDWord(node)[1];
}

FNDCodeLabel* LabelOf(FNDCell node) {
    return reinterpret_cast<FNDCodeLabel*>(std::uintptr_t(RawWord(node)));
}

char* NameOf(FNDCell node) {
    return reinterpret_cast<char*>(std::uintptr_t(RawWord(node)));
}

// The kinds of items and operands the assembler takes.
enum class Kind { Byte, Label, Reference, Name, Vector, Other };

Kind KindOf(FNDCell c) {
    if (FNDFixnumP(c)) return Kind::Byte;
    const FNDCell tag = NodeTag(c);
    if (tag == 0) return Kind::Other;
    // A label or string node without its record or text is not a usable one.
    if (tag == FNDTags.CodeLabel) return RawWord(c) != 0 ? Kind::Label : Kind::Other;
    if (tag == FNDTags.Reference) return Kind::Reference;
    if (tag == FNDTags.String) return RawWord(c) != 0 ? Kind::Name : Kind::Other;
    if (tag == FNDTags.Vector) return Kind::Vector;
    return Kind::Other;
}

std::int32_t VectorLength(FNDCell vector) {
    return FNDFixnumValue(FNDWord(vector)[1]);
}
FNDCell VectorElement(FNDCell vector, int k) {
    return FNDWord(vector)[2 + k];
}

// A directive: a vector whose element 0 is a character (the letter) and element 1 the operand.
bool DirectiveOf(FNDCell item, char& letter, FNDCell& operand) {
    if (VectorLength(item) < 2) return false;
    const FNDCell head = VectorElement(item, 0);
    if ((head & ~0xFF00u) != 3u) return false;  // not a character cell
    letter = char(head >> 8);
    operand = VectorElement(item, 1);
    return true;
}

// The operand of an 'r' that names a place in other code: [code-bearing node, fixnum k].
bool CodeOffsetP(FNDCell vector) {
    return VectorLength(vector) >= 2 && FNDCodeTagP(NodeTag(VectorElement(vector, 0))) &&
           FNDFixnumP(VectorElement(vector, 1));
}

[[noreturn]] void BadRelative(FNDCell operand) {
    FNDPrintCell(FNDOutput(), operand) << std::endl;
    throw KvException("Error Interno referencia relativa");
}

FNDCell First(FNDCell pair) {
    return FNDWord(pair)[1];
}
FNDCell Rest(FNDCell pair) {
    return FNDWord(pair)[2];
}

// Calls `visit` with every list item; a list that does not end in FNDNil is a bad item.
template <typename Visit>
void ForEachItem(FNDCell list, Visit visit) {
    for (FNDCell rest = list; rest != FNDNil; rest = Rest(rest)) {
        if (NodeTag(rest) != FNDTags.Cons) throw KvException("Error Interno al ensamblar 1");
        visit(First(rest));
    }
}

struct Sizes {
    std::uint32_t bytes = 0, cRefs = 0, refs = 0, tRefs = 0;
};

void SizingPass(FNDCell list, Sizes& sizes) {
    ForEachItem(list, [&](FNDCell item) {
        switch (KindOf(item)) {
            case Kind::Byte:
                sizes.bytes += 1;
                return;
            case Kind::Label:
            case Kind::Reference:
            case Kind::Name:
                sizes.bytes += 4;
                return;
            case Kind::Vector:
                break;
            case Kind::Other:
                throw KvException("Error Interno al ensamblar 1");
        }
        char letter = 0;
        FNDCell operand = FNDUnboundCell;
        if (!DirectiveOf(item, letter, operand)) throw KvException("Error de ensamblado de código");
        switch (letter) {
            case 'E':
                if (KindOf(operand) == Kind::Label) LabelOf(operand)->Local = 1;
                return;
            case 'T':
                // A tag word that names no type would mislead whoever relocates it.
                if (!FNDTypeP(operand)) throw KvException("Error de ensamblado de código");
                sizes.bytes += 4;
                return;
            case 'L':
            case 'W':
            case 'r':
                sizes.bytes += 4;
                return;
            default:
                throw KvException("Error de ensamblado de código");
        }
    });
}

void CountingPass(FNDCell list, Sizes& sizes) {
    ForEachItem(list, [&](FNDCell item) {
        switch (KindOf(item)) {
            case Kind::Byte:
                return;
            case Kind::Label:
            case Kind::Reference:
            case Kind::Name:
                ++sizes.cRefs;
                return;
            case Kind::Vector:
                break;
            case Kind::Other:
                throw KvException("Error Interno al ensamblar 3");
        }
        char letter = 0;
        FNDCell operand = FNDUnboundCell;
        DirectiveOf(item, letter, operand);
        if (letter == 'L') {
            if (FNDRefP(operand)) ++sizes.refs;
            if (FNDTypeP(operand)) ++sizes.tRefs;
        } else if (letter == 'T') {
            ++sizes.tRefs;
        } else if (letter == 'r') {
            switch (KindOf(operand)) {
                case Kind::Reference:
                case Kind::Name:
                    ++sizes.cRefs;
                    break;
                case Kind::Label:
                    if (!LabelOf(operand)->Local) ++sizes.cRefs;
                    break;
                case Kind::Vector:
                    if (!CodeOffsetP(operand)) BadRelative(operand);
                    ++sizes.cRefs;
                    break;
                default:
                    BadRelative(operand);
            }
        }
    });
}

void AddLabelRef(FNDCodeLabel* label, std::uint32_t slot, bool relative) {
    auto* ref = static_cast<FNDLabelRef*>(KvLowMAlloc(sizeof(FNDLabelRef)));
    ref->Next = label->Refs;
    ref->Slot = slot;
    ref->Relative = relative ? 1 : 0;
    label->Refs = FNDAddress(ref);
}

void FreeLabelRefs(FNDCodeLabel* label) {
    while (label->Refs != 0) {
        auto* ref = reinterpret_cast<FNDLabelRef*>(std::uintptr_t(label->Refs));
        label->Refs = ref->Next;
        KvFree(ref);
    }
}

// Fills a slot with a label's value, or records it until the label is bound (an unbound slot
// holds what it would hold if the value were 1).
void LabelRef(FNDCodeLabel* label, std::uint32_t slot, bool relative) {
    const std::uint32_t value = label->Bound ? label->Value : 1;
    FNDWriteSlot(slot, relative ? value - (slot + 4) : value);
    if (!label->Bound) AddLabelRef(label, slot, relative);
}

// Drops a label's pending references into [begin, end).
void ForgetLabelRefs(FNDCodeLabel* label, std::uint32_t begin, std::uint32_t end) {
    for (std::uint32_t* link = &label->Refs; *link != 0;) {
        auto* ref = reinterpret_cast<FNDLabelRef*>(std::uintptr_t(*link));
        if (ref->Slot >= begin && ref->Slot < end) {
            *link = ref->Next;
            KvFree(ref);
        } else {
            link = &ref->Next;
        }
    }
}

// Walks the heap; calls `visit` with every code-bearing node until it answers true.
template <typename Visit>
FNDCell ForEachCodeNode(Visit visit) {
    for (std::uint32_t pos = FNDHBase; pos < FNDHP;) {
        const FNDCell* node = FNDWord(pos);
        if (!FNDTagP(node[0])) {
            pos += 4;
            continue;
        }
        if (FNDCodeTagP(node[0]) && visit(pos)) return pos;
        pos += 4 * FNDNodeWords(node);
    }
    return FNDNil;
}

bool CodeInUse(std::uint32_t entry) {
    return ForEachCodeNode([entry](FNDCell node) { return FNDWord(node)[2] == entry; }) != FNDNil;
}

// Gives a named value the position of an 'E' directive.
void DefineName(char* name, std::uint32_t position) {
    if (KvExistValue(name)) {
        void* old = KvGetValue(name);
        FNDErrorOutput() << "Warning: redefinition of KvValue " << name << " (" << old << ")"
                         << std::endl;
        KvValueChange(name, reinterpret_cast<void*>(std::uintptr_t(position)));
        // No 32-bit slot can hold an address above 4 GB, so only a low one is re-linked.
        const auto address = reinterpret_cast<std::uintptr_t>(old);
        if (address <= 0xFFFFFFFFu) {
            const std::uint32_t pair[2] = {std::uint32_t(address), position};
            FNDSwapAddress(1, pair);
        }
    } else {
        KvValueSet(name, reinterpret_cast<void*>(std::uintptr_t(position)));
        MvlAllCodeWritten();
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The assembler

FNDCell FNDCreateCode(FNDCell type, FNDCell items) {
    FNDCell item = FNDUnboundCell, operand = FNDUnboundCell, node = FNDUnboundCell;
    FNDProtect protect(&type, &items, &item, &operand, &node);

    if (!FNDTypeP(type) || !FNDCodeTagP(FNDDescriptorOf(type)->Tag())) {
        throw KvException("FNDCreateCode: not a code type");
    }
    Sizes sizes;
    SizingPass(items, sizes);
    CountingPass(items, sizes);

    const std::uint32_t codeSz = (sizes.bytes + 3) & ~3u;
    const std::uint32_t tableWords = sizes.cRefs + sizes.refs + sizes.tRefs;
    auto* block =
        static_cast<FNDCodeBlock*>(KvCodeAlloc(20 + std::size_t(codeSz) + 4 * tableWords));
    *block = FNDCodeBlock{codeSz, sizes.cRefs, sizes.refs, sizes.tRefs, 0};
    const std::uint32_t entry = block->EntryAddress();
    try {
        FNDAlloc(&node, 3);
    } catch (...) {
        KvCodeFree(block);
        throw;
    }
    // Harmless until it is finished: a one-element vector.
    FNDWord(node)[0] = FNDTags.Vector;
    FNDWord(node)[1] = FNDFixnum(1);
    FNDWord(node)[2] = FNDFixnum(1);
    detail::NoCollections noCollections;

    std::uint32_t at = entry;
    std::uint32_t* cRef = block->CRefs();
    std::uint32_t* ref = block->Refs();
    std::uint32_t* tRef = block->TRefs();
    // Placing labels and names publishes addresses in this block: done once it is complete, so
    // that a failure leaves nothing outside pointing into the block it frees.
    std::vector<std::pair<FNDCell, std::uint32_t>> placements;
    try {
        ForEachItem(items, [&](FNDCell current) {
            item = current;
            switch (KindOf(item)) {
                case Kind::Byte:
                    *reinterpret_cast<unsigned char*>(std::uintptr_t(at)) =
                        static_cast<unsigned char>(FNDFixnumValue(item));
                    at += 1;
                    return;
                case Kind::Label:
                    LabelRef(LabelOf(item), at, false);
                    *cRef++ = at;
                    at += 4;
                    return;
                case Kind::Reference:
                    FNDWriteSlot(at, RawWord(item));
                    *cRef++ = at;
                    at += 4;
                    return;
                case Kind::Name:
                    KvValueRef(NameOf(item), FNDWord(at));
                    *cRef++ = at;
                    at += 4;
                    return;
                case Kind::Vector:
                    break;
                case Kind::Other:
                    throw KvException("Error Interno al ensamblar 4");
            }
            char letter = 0;
            DirectiveOf(item, letter, operand);
            switch (letter) {
                case 'E':
                    if (KindOf(operand) != Kind::Label && KindOf(operand) != Kind::Name) {
                        throw KvException("Error de ensamblado de código E");
                    }
                    placements.emplace_back(operand, at);
                    return;
                case 'T':
                    FNDWriteSlot(at, FNDDescriptorOf(operand)->Tag());
                    *tRef++ = at;
                    break;
                case 'L':
                    FNDWriteSlot(at, operand);
                    if (FNDRefP(operand)) *ref++ = at;
                    if (FNDTypeP(operand)) *tRef++ = at;
                    break;
                case 'W':
                    FNDWriteSlot(at, std::uint32_t(FNDFixnumValue(operand)));
                    break;
                case 'r':
                    switch (KindOf(operand)) {
                        case Kind::Reference:
                            FNDWriteSlot(at, RawWord(operand) - (at + 4));
                            *cRef++ = at | FNDRelativeRef;
                            break;
                        case Kind::Label:
                            LabelRef(LabelOf(operand), at, true);
                            if (!LabelOf(operand)->Local) *cRef++ = at | FNDRelativeRef;
                            break;
                        case Kind::Name:
                            KvValueRelRef(NameOf(operand), FNDWord(at));
                            *cRef++ = at | FNDRelativeRef;
                            break;
                        case Kind::Vector: {
                            const FNDCell code = VectorElement(operand, 0);
                            const std::int32_t k = FNDFixnumValue(VectorElement(operand, 1));
                            FNDWriteSlot(at, FNDWord(code)[2] + std::uint32_t(k) - (at + 4));
                            *cRef++ = at | FNDRelativeRef;
                            break;
                        }
                        default:
                            BadRelative(operand);
                    }
                    break;
            }
            at += 4;
        });
    } catch (...) {
        // Nothing may wait to patch the block that goes away.
        const std::uint32_t end = entry + codeSz;
        ForEachItem(items, [&](FNDCell pending) {
            char letter = 0;
            FNDCell target = pending;
            if (KindOf(pending) == Kind::Vector && DirectiveOf(pending, letter, target) &&
                letter != 'r') {
                return;
            }
            if (KindOf(target) == Kind::Label) ForgetLabelRefs(LabelOf(target), entry, end);
        });
        detail::ForgetValueRefs(FNDWord(entry), FNDWord(end));
        KvCodeFree(block);
        throw;
    }

    FNDWord(node)[0] = FNDDescriptorOf(type)->Tag();
    FNDWord(node)[1] = FNDNil;
    FNDWord(node)[2] = entry;
    MvlCodeWritten(entry, codeSz);
    for (const auto& [place, position] : placements) {
        if (KindOf(place) == Kind::Label) {
            FNDSetCodeLabel(LabelOf(place), position);
        } else {
            DefineName(NameOf(place), position);
        }
    }
    return node;
}

// ---------------------------------------------------------------------------------------------
// Labels

FNDCodeLabel* FNDNewCodeLabel() {
    auto* label = static_cast<FNDCodeLabel*>(KvLowMAlloc(sizeof(FNDCodeLabel)));
    *label = FNDCodeLabel{};
    return label;
}

void FNDCodeLabelRef(FNDCodeLabel* label, std::uint32_t slot) {
    LabelRef(label, slot, false);
    MvlCodeWritten(slot, 4);
}

void FNDCodeLabelRelRef(FNDCodeLabel* label, std::uint32_t slot) {
    LabelRef(label, slot, true);
    MvlCodeWritten(slot, 4);
}

void FNDSetCodeLabel(FNDCodeLabel* label, std::uint32_t address) {
    if (label->Bound) KvVerifyFun("!pcl->Bound", __FILE__, __LINE__, nullptr);
    label->Value = address;
    label->Bound = 1;
    for (std::uint32_t at = label->Refs; at != 0;) {
        const auto* ref = reinterpret_cast<const FNDLabelRef*>(std::uintptr_t(at));
        PatchSlot(ref->Slot, ref->Relative ? address - (ref->Slot + 4) : address);
        at = ref->Next;
    }
    FreeLabelRefs(label);
}

void FNDSetCodeLabelKvValue(FNDCodeLabel* label, char* name) {
    const auto value = reinterpret_cast<std::uintptr_t>(KvGetValue(name));
    if (value > 0xFFFFFFFFu) {
        throw KvException("Kv value \"%s\" out of reach of a 32-bit slot", name);
    }
    FNDSetCodeLabel(label, std::uint32_t(value));
}

std::int32_t FNDCodeLabelDesp(FNDCodeLabel* label, FNDCell node) {
    if (!label->Bound) throw KvException("FNDCodeLabelDesp: etiqueta sin valor");
    return std::int32_t(label->Value - FNDWord(node)[2]);
}

void FNDDelCodeLabel(FNDCodeLabel* label) {
    if (label == nullptr) return;
    if (!(label->Bound || label->Refs == 0)) {
        KvVerifyFun("pcl->Bound || !pcl->Refs", __FILE__, __LINE__, nullptr);
    }
    FreeLabelRefs(label);
    KvFree(label);
}

// ---------------------------------------------------------------------------------------------
// Code-bearing nodes

void FNDPreDelCode(FNDCell* node) {
    const std::uint32_t entry = node[2];
    FNDCodeBlock* block = FNDCodeBlock::OfEntry(entry);
    if (block->Mark == FNDGCCount) return;  // live through another node, or queued already
    block->Mark = FNDGCCount;
    block->TRefSz = g_CodeToFree;
    g_CodeToFree = entry;
}

void detail::FreeQueuedCode() {
    while (g_CodeToFree != 0) {
        FNDCodeBlock* block = FNDCodeBlock::OfEntry(g_CodeToFree);
        g_CodeToFree = block->TRefSz;
        KvCodeFree(block);
    }
}

FNDCell FNDFindCode(std::uint32_t address) {
    return ForEachCodeNode([address](FNDCell node) {
        const FNDCell* words = FNDWord(node);
        if (!FNDSafeRefP(words[1])) return false;
        const std::uint32_t entry = words[2];
        return entry <= address && address <= entry + FNDCodeBlock::OfEntry(entry)->CodeSz + 1;
    });
}

void FNDSubstituteCode(FNDCell a, FNDCell b) {
    FNDCell* to = FNDWord(a);
    FNDCell* from = FNDWord(b);
    const std::uint32_t former = to[2];
    to[1] = from[1];
    to[2] = from[2];
    from[0] = FNDTags.Vector;
    from[1] = FNDFixnum(1);
    from[2] = FNDUnbound;
    // Other closures may still run the former code: then the collector frees it with the last.
    if (!CodeInUse(former)) KvCodeFree(FNDCodeBlock::OfEntry(former));
}

void FNDSubstituteCodes(FNDCell list, std::int32_t n, const std::uint32_t* table) {
    for (FNDCell rest = list; rest != FNDNil; rest = Rest(rest)) {
        const FNDCell pair = First(rest);
        FNDSubstituteCode(VectorElement(pair, 0), VectorElement(pair, 1));
    }
    FNDSwapAddress(n, table);
}

void FNDSwapCodes(FNDCell a, FNDCell b) {
    std::swap(FNDWord(a)[1], FNDWord(b)[1]);
    std::swap(FNDWord(a)[2], FNDWord(b)[2]);
}

void FNDSwapAddress(std::int32_t n, const std::uint32_t* table) {
    if (n <= 0) return;
    auto pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>(std::size_t(n));
    for (std::size_t k = 0; k < pairs.size(); ++k) pairs[k] = {table[2 * k], table[2 * k + 1]};
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    auto newAddress = [&pairs](std::uint32_t old, std::uint32_t& address) {
        auto found =
            std::lower_bound(pairs.begin(), pairs.end(), old,
                             [](const auto& pair, std::uint32_t key) { return pair.first < key; });
        if (found == pairs.end() || found->first != old) return false;
        address = found->second;
        return true;
    };
    // A block shared by several closures is re-linked once: a second pass over it would take
    // the new addresses for old ones when the pairs chain.
    std::unordered_set<std::uint32_t> relinked;
    ForEachCodeNode([&](FNDCell node) {
        FNDCell* words = FNDWord(node);
        std::uint32_t address;
        if (!FNDSafeRefP(words[1])) {
            if (newAddress(words[2], address)) words[2] = address;
            return false;
        }
        if (!relinked.insert(words[2]).second) return false;
        const FNDCodeBlock* block = FNDCodeBlock::OfEntry(words[2]);
        const std::uint32_t* cRefs = block->CRefs();
        for (std::uint32_t k = 0; k < block->CRefSz; ++k) {
            const std::uint32_t slot = cRefs[k] & ~FNDRelativeRef;
            const bool relative = (cRefs[k] & FNDRelativeRef) != 0;
            const std::uint32_t value = FNDReadSlot(slot);
            const std::uint32_t target = relative ? slot + 4 + value : value;
            if (newAddress(target, address)) {
                PatchSlot(slot, relative ? address - (slot + 4) : address);
            }
        }
        return false;
    });
}
