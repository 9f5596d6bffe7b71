// The symbol table, the script hooks and the node types that the script system defines.
//
// The script system defines some node types in its dump; `MvlInitMorvel`, its start call,
// looks them up and keeps their tag words for the native code:
//   System$Symbol          [tag, name (string node), property list, second property list]
//   System$PropertyCons    word 1 the key, word 3 the next record
//   System$PropertyPkgCons word 1 the key, word 4 the next record
//   System$SelectCodeInf   word 5 the version of a code node's information (fixnum)
//   System$TypeCoercionInf word 3 the version of a code node's information (fixnum)
//   System$Apply           [tag, n, function, n - 1 arguments]
//   System$Stream, System$TypeInf
// Property lists end in `FNDNil`.
//
// Symbol table: a vector of 100 buckets held in the cell that `MvlSymbolTable` points at; each
// bucket is a list of pairs whose first elements are symbols, newest first. Names are looked up
// ignoring the case of ASCII letters; a symbol keeps the letter case of its first interning.
//
// Script hooks (registered variables in the low arena, set by the script system after its
// start; `MvlInitMorvel` protects them from the collector): `MvlCInterfaceClosure` (a cell:
// the closure that the C interface calls), `MvlSymKeyword` (a cell: the key that marks keyword
// symbols), `MvlSymbolTable` (the address of the cell holding the symbol table) and
// `MvlPrintReadable` (runtime/print.h).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

extern FNDCell& MvlCInterfaceClosure;
extern FNDCell& MvlSymKeyword;
extern std::uint32_t& MvlSymbolTable;

// The tag words of the script-defined types (0 until `MvlInitMorvel`).
struct MvlScriptTypeTags {
    FNDCell Symbol, PropertyCons, PropertyPkgCons, SelectCodeInf, TypeCoercionInf, Apply, Stream,
        TypeInf;
};
extern MvlScriptTypeTags MvlScriptTags;

// The bucket of a name: for a name that begins with an ASCII letter, the sum of its bytes
// (signed, a..z counted as A..Z) modulo 100; for any other name its first byte modulo 100 (an
// empty name: 0). Names with bytes above 127 can give a negative remainder: 100 is added then.
std::int32_t HashPos(const char* name);
// The symbol of that name, made and entered in the table when missing.
FNDCell MvlIntern1(const char* name);
// The script system's start call: looks up the script-defined types (FNDExcepTypeNotFound
// "Type %s not found" when one is missing, and nothing is changed then), keeps their tags and
// protects the four hooks.
void MvlInitMorvel();

// The list of a bucket of the symbol table (0 to 99). When `MvlSymbolTable` names no table:
// the verification box "FNDNodeP(*MvlSymbolTable,FNDVectorNode::Tag)", then KvException.
FNDCell MvlSymbolBucket(std::int32_t bucket);
// True when either property list of the symbol holds a record whose key is the cell key.
bool MvlSymbolHasProperty(FNDCell symbol, FNDCell key);
// The text of a symbol's name ("" when it has none).
const char* MvlSymbolName(FNDCell symbol);

namespace detail {
// The low-arena words behind the hooks (registration asks for them during static
// initialisation).
struct ScriptHookWords {
    FNDCell CInterfaceClosure;
    FNDCell SymKeyword;
    std::uint32_t SymbolTable;
};
ScriptHookWords* ScriptHooks();
}  // namespace detail
