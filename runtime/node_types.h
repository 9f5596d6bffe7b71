// The script machine's node types: the descriptors registered by name, the built-in types'
// tags, and the nodes of the built-in types made from host values.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "runtime/code.h"
#include "services/kernel/exception.h"

class FNDExcepDuplicatedType : public KvExcepDuplicated {
public:
    explicit FNDExcepDuplicatedType(const char* format, ...) noexcept
        __attribute__((format(printf, 2, 3)));
    FNDExcepDuplicatedType(const FNDExcepDuplicatedType& other) noexcept = default;
    ~FNDExcepDuplicatedType() override;
};

class FNDExcepTypeNotFound : public KvExcepNotFound {
public:
    explicit FNDExcepTypeNotFound(const char* format, ...) noexcept
        __attribute__((format(printf, 2, 3)));
    FNDExcepTypeNotFound(const FNDExcepTypeNotFound& other) noexcept = default;
    ~FNDExcepTypeNotFound() override;
};

FNDDescriptor* FNDInsertND(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                           std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                           const char* deleteText, const char* saveText, const char* loadText,
                           const char* printText);
FNDCell FNDInsertND1(const char* name, std::int32_t ptrCount, std::uint32_t rawCount,
                     std::uint32_t word4, FNDCell typeInfo, std::uint32_t flags,
                     const char* deleteText, const char* saveText, const char* loadText,
                     const char* printText);
FNDDescriptor* FNDFindDescriptor(const char* name);
FNDDescriptor* FNDGetDescriptor(const char* name);
FNDDescriptor* FNDFirstDescriptor();
FNDCell FNDGetNodeType(const char* name);
FNDCell FNDFindNodeType(const char* name);
std::uint32_t FNDFindNode(std::uint32_t address);

// Compiles one function text into its record and sets the record's entry (see cell.h).
void FNDCreateDesCode(FNDDesFunction& record, const char* text);

// The tag words of the built-in types (0 until the types are registered).
struct FNDBuiltinTags {
    FNDCell EnvBlock, Reference, CodeLabel, Code, FunClosure, ProcClosure, PlaceClosure,
        ThrowerClosure, Cons, Vector, String, DocComment, Real;
};
extern FNDBuiltinTags FNDTags;
void FNDRegisterBuiltinTypes();
bool FNDCodeTagP(FNDCell tag);  // one of the five code-bearing types

FNDCell FNDCons(FNDCell first, FNDCell rest);
namespace detail {
// A new node of two words [tag, address of the counted low block], which owns the block; the
// block is released when the node cannot be made.
FNDCell NodeOverBlock(FNDCell tag, void* block);
}  // namespace detail
FNDCell FNDString(const char* text);
FNDCell FNDDocComment(const char* text);
FNDCell FNDReal(double value);
