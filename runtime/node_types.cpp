// Node-type descriptors, their registry, the built-in types and the common constructors.
#include <cstring>
#include <new>

#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/strings.h"
#include "services/kernel/memory.h"

FNDExcepDuplicatedType::FNDExcepDuplicatedType(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}
FNDExcepDuplicatedType::~FNDExcepDuplicatedType() = default;

FNDExcepTypeNotFound::FNDExcepTypeNotFound(const char* format, ...) noexcept {
    va_list args;
    va_start(args, format);
    SetMessage(format, args);
    va_end(args);
}
FNDExcepTypeNotFound::~FNDExcepTypeNotFound() = default;

// Every tag is 0 until FNDRegisterBuiltinTypes stores the registered tag words here.
FNDBuiltinTags FNDTags{};

namespace {

// A singly linked list through Next; FNDInsertND reuses an existing descriptor for a known name,
// so each name (ignoring case) appears once.
FNDDescriptor* g_Descriptors = nullptr;  // newest first

// The copy includes the terminator and is allocated with new[]; descriptors keep it as their Name.
char* CopyText(const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace

FNDDescriptor* FNDFirstDescriptor() {
    return g_Descriptors;
}

// A linear, case-insensitive walk from the newest descriptor; null when no name matches.
FNDDescriptor* FNDFindDescriptor(const char* name) {
    for (FNDDescriptor* d = g_Descriptors; d != nullptr; d = d->Next) {
        if (FNDStrCmpNoCase(d->Name, name) == 0) return d;
    }
    return nullptr;
}

// The throwing form of FNDFindDescriptor, for callers that need the type to exist.
FNDDescriptor* FNDGetDescriptor(const char* name) {
    FNDDescriptor* d = FNDFindDescriptor(name);
    if (d == nullptr) throw FNDExcepTypeNotFound("Type %s not found", name);
    return d;
}

FNDCell FNDGetNodeType(const char* name) {
    return FNDGetDescriptor(name)->Type();
}

// Unlike FNDGetNodeType, an unknown name gives FNDUnboundCell rather than an exception.
FNDCell FNDFindNodeType(const char* name) {
    FNDDescriptor* d = FNDFindDescriptor(name);
    return d != nullptr ? d->Type() : FNDUnboundCell;
}

// Registering a known name again is allowed only with the same PtrCount and RawCount; it then
// replaces TypeInfo and recompiles all four function texts, while Word4 and Flags keep their first
// values.
FNDDescriptor* FNDInsertND(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                           std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                           const char* deleteText, const char* saveText, const char* loadText,
                           const char* printText) {
    FNDDescriptor* d = FNDFindDescriptor(name);
    if (d != nullptr) {
        if (d->PtrCount != ptrCount || d->RawCount != rawCount) {
            throw FNDExcepDuplicatedType("Duplicated type %s", name);
        }
        d->TypeInfo = typeInfo;
    } else {
        // Descriptors live in the low arena: their address is part of every tag word.
        d = new (detail::LowUncountedAlloc(sizeof(FNDDescriptor))) FNDDescriptor{};
        // The records sit in delete, save, load, print order, but their Kind values are 0, 2, 1,
        // 3: save and load swap Kind against slot index.
        d->Functions[0].Kind = 0;
        d->Functions[1].Kind = 2;
        d->Functions[2].Kind = 1;
        d->Functions[3].Kind = 3;
        d->Next = g_Descriptors;
        g_Descriptors = d;
        d->Name = CopyText(name);
        d->PtrCount = ptrCount;
        d->RawCount = rawCount;
        d->Word4 = word4;
        d->TypeInfo = typeInfo;
        d->Flags = flags;
    }
    // Each text is compiled into its record first, then the record's entry is copied into the
    // matching Delete, Save, Load or Print field, which the rest of the runtime reads.
    FNDCreateDesCode(d->Functions[0], deleteText);
    d->Delete = d->Functions[0].Entry();
    FNDCreateDesCode(d->Functions[1], saveText);
    d->Save = d->Functions[1].Entry();
    FNDCreateDesCode(d->Functions[2], loadText);
    d->Load = d->Functions[2].Entry();
    FNDCreateDesCode(d->Functions[3], printText);
    d->Print = d->Functions[3].Entry();
    return d;
}

// Same registration as FNDInsertND, answering with the type cell instead of the descriptor.
FNDCell FNDInsertND1(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                     std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                     const char* deleteText, const char* saveText, const char* loadText,
                     const char* printText) {
    return FNDInsertND(name, ptrCount, rawCount, word4, typeInfo, flags, deleteText, saveText,
                       loadText, printText)
        ->Type();
}

// Rounds down to a word boundary, then steps back one word at a time until it meets a tag word,
// the first word of the enclosing node. For example 0x1007 becomes 0x1004; if only 0x1000 holds a
// tag, the result is 0x1000. Nothing bounds the walk, so the address must lie inside a node.
std::uint32_t FNDFindNode(std::uint32_t address) {
    address &= ~3u;
    while (!FNDTagP(*FNDWord(address))) address -= 4;
    return address;
}

// Each built-in is registered with word4 0, unbound type info and no flags, and its tag goes into
// FNDTags through the member pointer. A second call finds every name with equal counts, so it
// recompiles the texts and stores the same tags again.
void FNDRegisterBuiltinTypes() {
    struct Builtin {
        const char* name;
        std::int32_t cells;
        std::uint32_t raw;
        const char* texts[4];  // delete, save, load, print
        FNDCell FNDBuiltinTags::*tag;
    };
    static const Builtin table[] = {
        {"System$EnvBlock",
         -1,
         1,
         {"FNDNULL", "FNDNULL", "FNDNULL", "Node:FNDStdPrint"},
         &FNDBuiltinTags::EnvBlock},
        {"System$Reference",
         0,
         1,
         {"FNDNULL", "FNDSaveReference", "FNDLoadReference", "FNDReferencePrint"},
         &FNDBuiltinTags::Reference},
        {"System$CodeLabel",
         0,
         1,
         {"FNDDelCodeLabel", "FNDNULL", "FNDNULL", "FNDCodeLabelPrint"},
         &FNDBuiltinTags::CodeLabel},
        {"System$Code",
         1,
         1,
         {"Node:FNDPreDelCode", "FNDNULL", "FNDNULL", "Node:FNDPrintCode"},
         &FNDBuiltinTags::Code},
        {"System$FunClosure",
         1,
         1,
         {"Node:FNDPreDelCode", "FNDNULL", "FNDNULL", "Node:FNDPrintCode"},
         &FNDBuiltinTags::FunClosure},
        {"System$ProcClosure",
         1,
         1,
         {"Node:FNDPreDelCode", "FNDNULL", "FNDNULL", "Node:FNDPrintCode"},
         &FNDBuiltinTags::ProcClosure},
        {"System$PlaceClosure",
         1,
         1,
         {"Node:FNDPreDelCode", "FNDNULL", "FNDNULL", "Node:FNDPrintCode"},
         &FNDBuiltinTags::PlaceClosure},
        {"System$ThrowerClosure",
         1,
         1,
         {"Node:FNDPreDelCode", "FNDNULL", "FNDNULL", "Node:FNDPrintCode"},
         &FNDBuiltinTags::ThrowerClosure},
        {"System$Cons",
         2,
         0,
         {"FNDNULL", "FNDNULL", "FNDNULL", "Node:FNDPrintCons"},
         &FNDBuiltinTags::Cons},
        {"System$Vector",
         -1,
         0,
         {"FNDNULL", "FNDNULL", "FNDNULL", "Node:FNDPrintVector"},
         &FNDBuiltinTags::Vector},
        {"System$String",
         0,
         1,
         {"ExtData:FNDDelString", "ExtData:FNDSaveString", "FNDLoadString",
          "ExtData:FNDPrintString"},
         &FNDBuiltinTags::String},
        {"System$DocComment",
         0,
         1,
         {"FNDDelString", "FNDSaveString", "FNDLoadString", "Node:MvlCStdPrint"},
         &FNDBuiltinTags::DocComment},
        {"System$Real",
         0,
         2,
         {"FNDNULL", "FNDNULL", "FNDNULL", "Node:FNDPrintReal"},
         &FNDBuiltinTags::Real},
    };
    for (const Builtin& b : table) {
        FNDDescriptor* d = FNDInsertND(b.name, b.cells, b.raw, 0, FNDUnboundCell, 0, b.texts[0],
                                       b.texts[1], b.texts[2], b.texts[3]);
        FNDTags.*(b.tag) = d->Tag();
    }
}

// Five types count as code-bearing: Code and the four closure kinds.
bool FNDCodeTagP(FNDCell tag) {
    return tag == FNDTags.Code || tag == FNDTags.FunClosure || tag == FNDTags.ProcClosure ||
           tag == FNDTags.PlaceClosure || tag == FNDTags.ThrowerClosure;
}

// first and rest are protected across FNDAlloc, which may collect; the node is three words: the
// Cons tag, first and rest.
FNDCell FNDCons(FNDCell first, FNDCell rest) {
    FNDProtect protect(&first, &rest);
    FNDCell node;
    FNDAlloc(&node, 3);
    FNDCell* words = FNDWord(node);
    words[0] = FNDTags.Cons;
    words[1] = first;
    words[2] = rest;
    return node;
}

namespace {

// The copy, terminator included, comes from the low arena because the node keeps its address in a
// single 32-bit word. NodeOverBlock takes ownership of it at once.
FNDCell TextNode(FNDCell tag, const char* text) {
    // The text is a counted block that the node owns; its address sits in a 32-bit raw word.
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(KvLowMAlloc(length + 1));
    std::memcpy(copy, text, length + 1);
    return detail::NodeOverBlock(tag, copy);
}

}  // namespace

// If FNDAlloc throws, the block is freed and the exception rethrown, so callers never keep a block
// without a node.
FNDCell detail::NodeOverBlock(FNDCell tag, void* block) {
    FNDCell node;
    try {
        FNDAlloc(&node, 2);
    } catch (...) {
        KvFree(block);
        throw;
    }
    FNDCell* words = FNDWord(node);
    words[0] = tag;
    words[1] = FNDAddress(block);
    return node;
}

FNDCell FNDString(const char* text) {
    return TextNode(FNDTags.String, text);
}

FNDCell FNDDocComment(const char* text) {
    return TextNode(FNDTags.DocComment, text);
}

// Three words: the Real tag, then the double's bytes in host order over two raw words, matching
// System$Real's raw count of 2 and FNDPrintReal's read. No cell lives across FNDAlloc, so nothing
// needs protecting.
FNDCell FNDReal(double value) {
    FNDCell node;
    FNDAlloc(&node, 3);
    FNDCell* words = FNDWord(node);
    words[0] = FNDTags.Real;
    std::memcpy(words + 1, &value, sizeof value);
    return node;
}
