// The symbol table and the script system's start call.
#include "runtime/symbols.h"

#include <new>

#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "runtime/strings.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

detail::ScriptHookWords* detail::ScriptHooks() {
    // Compiled code reads and writes them, so they live in the low arena.
    static auto* words =
        new (detail::LowUncountedAlloc(sizeof(ScriptHookWords))) ScriptHookWords{0, 0, 0};
    return words;
}

FNDCell& MvlCInterfaceClosure = detail::ScriptHooks()->CInterfaceClosure;
FNDCell& MvlSymKeyword = detail::ScriptHooks()->SymKeyword;
std::uint32_t& MvlSymbolTable = detail::ScriptHooks()->SymbolTable;

MvlScriptTypeTags MvlScriptTags{};

namespace {

constexpr std::int32_t kBuckets = 100;

bool NodeP(FNDCell cell, FNDCell tag) {
    return tag != 0 && FNDSafeRefP(cell) && *FNDWord(cell) == tag;
}

// The cell holding the symbol table, when it holds a vector of all the buckets.
FNDCell* SymbolTableCell() {
    const std::uint32_t address = MvlSymbolTable;
    if (address == 0 || (address & 3) != 0 || !KvLowArenaP(FNDWord(address))) return nullptr;
    FNDCell* cell = FNDWord(address);
    if (!NodeP(*cell, FNDTags.Vector) || FNDFixnumValue(FNDWord(*cell)[1]) < kBuckets) {
        return nullptr;
    }
    return cell;
}

// The cell holding the symbol table; a verification box and KvException when it holds none.
FNDCell* CheckedTableCell() {
    FNDCell* table = SymbolTableCell();
    if (table == nullptr) {
        KvVerifyFun("FNDNodeP(*MvlSymbolTable,FNDVectorNode::Tag)", "morvel", 1765, nullptr);
        // Going on would read and write outside any table.
        throw KvException("No symbol table: MvlSymbolTable holds no vector of %d buckets",
                          kBuckets);
    }
    return table;
}

}  // namespace

FNDCell MvlSymbolBucket(std::int32_t bucket) {
    return FNDWord(*CheckedTableCell())[2 + bucket];
}

std::int32_t HashPos(const char* name) {
    const auto first = static_cast<signed char>(name[0]);
    std::int64_t sum = first;
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
        sum = 0;
        for (const char* p = name; *p != 0; ++p) {
            const auto c = static_cast<signed char>(*p);
            sum += c >= 'a' && c <= 'z' ? c - 32 : c;
        }
    }
    // Bytes above 127 count as negative: such a name's remainder can be negative, and every
    // bucket must lie in the table.
    auto bucket = std::int32_t(sum % kBuckets);
    if (bucket < 0) bucket += kBuckets;
    return bucket;
}

const char* MvlSymbolName(FNDCell symbol) {
    const FNDCell name = FNDWord(symbol)[1];
    if (!NodeP(name, FNDTags.String)) return "";
    const char* text = reinterpret_cast<const char*>(std::uintptr_t(FNDWord(name)[1]));
    return text != nullptr ? text : "";
}

FNDCell MvlIntern1(const char* name) {
    const std::int32_t bucket = HashPos(name);
    const FNDCell first = MvlSymbolBucket(bucket);
    if (MvlScriptTags.Symbol == 0) throw KvException("MvlIntern1: MvlInitMorvel has not run");
    for (FNDCell pair = first; NodeP(pair, FNDTags.Cons); pair = FNDWord(pair)[2]) {
        const FNDCell symbol = FNDWord(pair)[1];
        if (NodeP(symbol, MvlScriptTags.Symbol) &&
            FNDStrCmpNoCase(MvlSymbolName(symbol), name) == 0) {
            return symbol;
        }
    }
    FNDCell text = FNDString(name);
    FNDCell result = FNDNil;
    FNDProtect protect(&text, &result);
    FNDAlloc(&result, 4);
    FNDCell* words = FNDWord(result);
    words[0] = MvlScriptTags.Symbol;
    words[1] = text;
    words[2] = FNDNil;
    words[3] = FNDNil;
    // The table's cell is read again after each allocation: the vector may have moved.
    const FNDCell list = FNDCons(result, FNDWord(*SymbolTableCell())[2 + bucket]);
    FNDWord(*SymbolTableCell())[2 + bucket] = list;
    return result;
}

bool MvlSymbolHasProperty(FNDCell symbol, FNDCell key) {
    for (int list = 2; list <= 3; ++list) {
        for (FNDCell record = FNDWord(symbol)[list]; record != FNDNil;) {
            if (NodeP(record, MvlScriptTags.PropertyCons)) {
                if (FNDWord(record)[1] == key) return true;
                record = FNDWord(record)[3];
            } else if (NodeP(record, MvlScriptTags.PropertyPkgCons)) {
                if (FNDWord(record)[1] == key) return true;
                record = FNDWord(record)[4];
            } else {
                KvVerifyFun("0", "morvel", 569, nullptr);
                break;  // the rest of a broken list cannot be followed
            }
        }
    }
    return false;
}

void MvlInitMorvel() {
    // Every type first: when one is missing, nothing changes.
    MvlScriptTypeTags tags;
    tags.Symbol = FNDGetDescriptor("System$Symbol")->Tag();
    tags.PropertyCons = FNDGetDescriptor("System$PropertyCons")->Tag();
    tags.PropertyPkgCons = FNDGetDescriptor("System$PropertyPkgCons")->Tag();
    tags.SelectCodeInf = FNDGetDescriptor("System$SelectCodeInf")->Tag();
    tags.TypeCoercionInf = FNDGetDescriptor("System$TypeCoercionInf")->Tag();
    tags.Apply = FNDGetDescriptor("System$Apply")->Tag();
    tags.Stream = FNDGetDescriptor("System$Stream")->Tag();
    tags.TypeInf = FNDGetDescriptor("System$TypeInf")->Tag();
    MvlScriptTags = tags;
    // The two address hooks hold interior heap references, which the collector moves like cells.
    FNDHeapProtect(&MvlSymbolTable);
    FNDHeapProtect(&MvlPrintReadable);
    FNDHeapProtect(&MvlSymKeyword);
    FNDHeapProtect(&MvlCInterfaceClosure);
}
