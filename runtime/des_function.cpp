// Compiling a node type's function text into a callable entry.
//
// A text is an optional modifier list ended by the first ':', then either the name of a named
// value or numbers ("VTDes [+ FunDes]") that address a virtual table. The entry is the target
// itself when the call needs no adapting, else a thunk: a few bytes of guest code written from
// a template of hexadecimal byte pairs with escapes (*0 a displacement to the target, *1 one to
// KvFree, *2 and *3 the bytes VTDes and FunDes).
//
// Thunks A to D and F call member functions: the receiver (the node's external data, an object)
// goes in ECX and the callee removes its own stack arguments. A to C find the function through
// a table inside the object, so the object must live in the low arena with guest addresses in
// that table (member natives' trampolines, or guest code); a host C++ object's own virtual
// table holds 64-bit addresses and is never reachable from guest code.
#include <cctype>
#include <cstring>

#include "runtime/engine.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"

namespace {

enum { kCda, kThis, kCppdes, kExtdata };

// Delete (node): the virtual deleting destructor at FunDes of the table at VTDes, then KvFree.
constexpr const char* kThunkA = "8B4C24048B4904516A018B41*2FF50*3E8*183C404C3";
// Delete (node): the virtual function at FunDes of the table at VTDes, the object pushed.
constexpr const char* kThunkB = "8B4C24048B4904518B41*2FF50*3C3";
// Delete (node): the function whose address is at VTDes of the object.
constexpr const char* kThunkC = "8B4C24048B4904FF51*2C3";
// Delete (node): the target as a member function of the object, then KvFree.
constexpr const char* kThunkD = "8B4C24048B490451E8*0E8*183C404C3";
// The first argument (the node) replaced by its external data.
constexpr const char* kThunkE = "8B4424048B400489442404E9*0";
// The target as a member function of the object.
constexpr const char* kThunkF = "8B4C24048B4904E9*0";
// The second argument (the node) replaced by its external data.
constexpr const char* kThunkG = "8B4424088B400489442408E9*0";

[[noreturn]] void NotImplemented() {
    throw KvException("FNDCreateDesCode: no implementado");
}

// Matches a word against a keyword over the word's own length.
bool PrefixOf(const char* word, std::size_t length, const char* keyword, bool ignoreCase) {
    if (length > std::strlen(keyword)) return false;
    for (std::size_t k = 0; k < length; ++k) {
        char a = word[k], b = keyword[k];
        if (ignoreCase) {
            a = char(std::tolower(static_cast<unsigned char>(a)));
            b = char(std::tolower(static_cast<unsigned char>(b)));
        }
        if (a != b) return false;
    }
    return true;
}

bool Blank(char c) {
    return c != 0 && static_cast<unsigned char>(c) <= ' ';
}

bool Letter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

void ParseModifiers(FNDDesFunction& record, const char* p, const char* end) {
    while (p < end) {
        if (Blank(*p) || *p == ',') {
            ++p;
            continue;
        }
        const char* word = p;
        while (p < end && Letter(*p)) ++p;
        const std::size_t length = std::size_t(p - word);
        // Tried in this order: "cda" alone is case-sensitive.
        if (length > 0 && PrefixOf(word, length, "cda", false)) {
            record.Modifiers[kCda] = 1;
        } else if (length > 0 && PrefixOf(word, length, "fda", true)) {
            record.Modifiers[kCda] = 0;
        } else if (length > 0 && PrefixOf(word, length, "this", true)) {
            record.Modifiers[kThis] = 1;
        } else if (length > 0 && PrefixOf(word, length, "cppdes", true)) {
            record.Modifiers[kCppdes] = 1;
        } else if (length > 0 && PrefixOf(word, length, "extdata", true)) {
            record.Modifiers[kExtdata] = 1;
        } else if (length > 0 && PrefixOf(word, length, "node", true)) {
            record.Modifiers[kExtdata] = 0;
        } else {
            // Also a character that is neither a letter, a blank nor a comma (no word at all).
            KvMessageFBox("%s %d", word, int(length));
            throw KvException("Modificador no valido");
        }
    }
}

// Reads "[n] [+ m]" with blanks into VTDes and FunDes; true when nothing else follows.
bool ParseNumbers(FNDDesFunction& record, const char* p) {
    auto blanks = [&] {
        while (Blank(*p)) ++p;
    };
    auto number = [&](std::int32_t& out) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return;
        std::int64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p++ - '0');
            if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
        }
        out = std::int32_t(value);
    };
    blanks();
    number(record.VTDes);
    blanks();
    if (*p == '+') ++p;
    blanks();
    number(record.FunDes);
    blanks();
    return *p == 0;
}

// The template a record's call needs, or null when the target is called as it is.
const char* ChooseThunk(const FNDDesFunction& record) {
    const bool numeric = record.Numeric != 0, cda = record.Modifiers[kCda] != 0,
               self = record.Modifiers[kThis] != 0, cppdes = record.Modifiers[kCppdes] != 0,
               extdata = record.Modifiers[kExtdata] != 0, funDes = record.FunDes != -1;
    switch (record.Kind) {
        case 0:  // delete (node)
            if (numeric) {
                if (cppdes && extdata && self && funDes) return kThunkA;
                if (!cppdes && extdata && !self) return funDes ? kThunkB : kThunkC;
            } else {
                if (cppdes && extdata && self) return kThunkD;
                if (!cppdes && !extdata && !self && cda) return nullptr;
                if (!cppdes && extdata && !self && cda) return kThunkE;
                if (!cppdes && extdata && self && !cda) return kThunkF;
            }
            KvMessageFBox("Destructor: %d, %d, %d, %d %d", int(numeric), int(cppdes), int(extdata),
                          int(self), int(cda));
            NotImplemented();
        case 1:  // load (stream)
            if (!numeric && !self && cda) return nullptr;
            NotImplemented();
        case 2:  // save (stream, node)
            if (numeric) NotImplemented();
            if (!cppdes && extdata) {
                if (!self && cda) return kThunkG;
            } else if (!self && cda) {
                return nullptr;
            }
            NotImplemented();
        case 3:  // print (stream, node)
            if (numeric || cppdes) NotImplemented();
            if (!self && cda) return extdata ? kThunkG : nullptr;
            NotImplemented();
        default:
            NotImplemented();
    }
}

unsigned char EscapeByte(std::int32_t value, const char* message) {
    if (value < 0 || value > 127) throw KvException("%s", message);
    return static_cast<unsigned char>(value);
}

// Writes a thunk into a code block of exactly its bytes.
std::uint32_t WriteThunk(const char* pattern, const FNDDesFunction& record) {
    std::size_t bytes = 0;
    for (const char* p = pattern; *p != 0; p += 2) {
        bytes += (p[0] == '*' && (p[1] == '0' || p[1] == '1')) ? 4 : 1;
    }
    auto* code = static_cast<unsigned char*>(KvCodeAlloc(bytes));
    unsigned char* at = code;
    auto displacement = [&](std::uint32_t target) {
        const std::uint32_t word = target - (FNDAddress(at) + 4);
        std::memcpy(at, &word, 4);
        at += 4;
    };
    try {
        for (const char* p = pattern; *p != 0; p += 2) {
            if (*p != '*') {
                const char pair[3] = {p[0], p[1], 0};
                *at++ = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
                continue;
            }
            switch (p[1]) {
                case '0':
                    displacement(record.Target);
                    break;
                case '1':
                    displacement(MvlNativeEntry("KvFree", &KvFree));
                    break;
                case '2':
                    *at++ = EscapeByte(record.VTDes, "FNDCreateDesCode: VTDes fuera de rango");
                    break;
                case '3':
                    *at++ = EscapeByte(record.FunDes, "FNDCreateDesCode: FunDes fuera de rango");
                    break;
                default:
                    throw KvException("FNDCreateDesCode: error interno");
            }
        }
    } catch (...) {
        KvCodeFree(code);
        throw;
    }
    MvlCodeWritten(FNDAddress(code), bytes);
    return FNDAddress(code);
}

void Compile(FNDDesFunction& record, const char* text) {
    const char* colon = std::strchr(text, ':');
    const char* rest = text;
    if (colon != nullptr) {
        ParseModifiers(record, text, colon);
        rest = colon + 1;
    }
    record.Numeric = ParseNumbers(record, rest) ? 1 : 0;
    if (!record.Numeric) {
        record.VTDes = 0;
        record.FunDes = -1;
        char* name = const_cast<char*>(rest);
        const auto target = reinterpret_cast<std::uintptr_t>(KvGetValue(name));
        if (target > 0xFFFFFFFFu) {
            throw KvException("Kv value \"%s\" out of reach of a 32-bit slot", name);
        }
        record.Target = std::uint32_t(target);
        if (record.Target == 0) return;  // no function ("FNDNULL")
    }
    if (const char* pattern = ChooseThunk(record)) record.Thunk = WriteThunk(pattern, record);
}

}  // namespace

void FNDCreateDesCode(FNDDesFunction& record, const char* text) {
    // The text may be the record's own (a type registered again with the texts it has).
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    delete[] record.Text;
    record.Text = copy;
    if (record.Thunk != 0) KvCodeFree(reinterpret_cast<void*>(std::uintptr_t(record.Thunk)));
    record.Thunk = 0;
    record.Target = 0;
    record.VTDes = 0;
    record.FunDes = -1;
    record.Numeric = 0;
    record.Modifiers[kCda] = 1;
    record.Modifiers[kThis] = 0;
    record.Modifiers[kCppdes] = 0;
    record.Modifiers[kExtdata] = 1;
    try {
        Compile(record, record.Text);
    } catch (...) {
        // A failed text leaves the record without entry.
        record.Target = 0;
        record.Thunk = 0;
        throw;
    }
}
