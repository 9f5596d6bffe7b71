// Compiling a node type's function text into a callable entry.
//
// A text is an optional list of modifiers ended by ':' and the name of a named value. The
// entry is the target itself when the call needs no adapting, else a small thunk of guest
// code. This file handles the forms that name a function called with the node or with the
// node's external data; the forms that address native objects' member and virtual functions
// answer "FNDCreateDesCode: no implementado".
#include <cctype>
#include <cstring>

#include "runtime/engine.h"
#include "runtime/machine.h"
#include "runtime/natives.h"
#include "services/memory.h"

namespace {

enum { kCda, kThis, kCppdes, kExtdata };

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

void ParseModifiers(FNDDesFunction& record, const char* begin, const char* end) {
    const char* p = begin;
    while (p < end) {
        while (p < end && (Blank(*p) || *p == ',')) ++p;
        const char* word = p;
        while (p < end && std::isalpha(static_cast<unsigned char>(*p))) ++p;
        const std::size_t length = std::size_t(p - word);
        if (length == 0) {
            if (p < end) ++p;  // a stray character: skip it
            continue;
        }
        if (PrefixOf(word, length, "cda", false)) {
            record.Modifiers[kCda] = 1;
        } else if (PrefixOf(word, length, "fda", true)) {
            record.Modifiers[kCda] = 0;
        } else if (PrefixOf(word, length, "this", true)) {
            record.Modifiers[kThis] = 1;
        } else if (PrefixOf(word, length, "cppdes", true)) {
            record.Modifiers[kCppdes] = 1;
        } else if (PrefixOf(word, length, "extdata", true)) {
            record.Modifiers[kExtdata] = 1;
        } else if (PrefixOf(word, length, "node", true)) {
            record.Modifiers[kExtdata] = 0;
        } else {
            KvMessageFBox("%s %d", word, int(length));
            throw KvException("Modificador no valido");
        }
    }
}

// Reads "[n] [+ m]" with blanks; true when nothing else follows.
bool ParseNumbers(FNDDesFunction& record, const char* p) {
    auto blanks = [&] {
        while (Blank(*p)) ++p;
    };
    auto number = [&](std::int32_t& out) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        std::int64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            value = value * 10 + (*p++ - '0');
            if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
        }
        out = std::int32_t(value);
        return true;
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

// Writes a thunk from a template of hexadecimal byte pairs; "*0" is a 32-bit displacement to
// the target.
std::uint32_t WriteThunk(const char* pattern, std::uint32_t target) {
    std::size_t bytes = 0;
    for (const char* p = pattern; *p != 0;) {
        if (*p == '*') {
            bytes += (p[1] == '0' || p[1] == '1') ? 4 : 1;
        } else {
            bytes += 1;
        }
        p += 2;
    }
    auto* code = static_cast<unsigned char*>(KvCodeAlloc(bytes));
    unsigned char* at = code;
    for (const char* p = pattern; *p != 0; p += 2) {
        if (*p == '*') {
            if (p[1] != '0') {
                KvCodeFree(code);
                throw KvException("FNDCreateDesCode: error interno");
            }
            const std::uint32_t displacement = target - (FNDAddress(at) + 4);
            std::memcpy(at, &displacement, 4);
            at += 4;
        } else {
            const char pair[3] = {p[0], p[1], 0};
            *at++ = static_cast<unsigned char>(std::strtoul(pair, nullptr, 16));
        }
    }
    MvlCodeWritten(FNDAddress(code), bytes);
    return FNDAddress(code);
}

// Replaces the first argument (the node) by its external data and jumps to the target.
constexpr const char* kThunkE = "8B4424048B400489442404E9*0";
// The same for the second argument.
constexpr const char* kThunkG = "8B4424088B400489442408E9*0";

}  // namespace

void FNDCreateDesCode(FNDDesFunction& record, const char* text) {
    delete[] record.Text;
    record.Text = nullptr;
    if (record.Thunk != 0) KvCodeFree(reinterpret_cast<void*>(std::uintptr_t(record.Thunk)));
    record.Thunk = 0;
    record.Target = 0;
    record.VTDes = 0;
    record.FunDes = -1;
    record.Numeric = 0;
    const std::size_t length = std::strlen(text);
    record.Text = new char[length + 1];
    std::memcpy(record.Text, text, length + 1);
    record.Modifiers[kCda] = 1;
    record.Modifiers[kThis] = 0;
    record.Modifiers[kCppdes] = 0;
    record.Modifiers[kExtdata] = 1;

    const char* colon = std::strchr(text, ':');
    const char* rest = text;
    if (colon != nullptr) {
        ParseModifiers(record, text, colon);
        rest = colon + 1;
    }
    record.Numeric = ParseNumbers(record, rest) ? 1 : 0;
    if (record.Numeric) throw KvException("FNDCreateDesCode: no implementado");

    record.Target = detail::ValueAddress(rest);
    if (record.Target == 0) return;

    const bool cda = record.Modifiers[kCda] != 0, self = record.Modifiers[kThis] != 0,
               cppdes = record.Modifiers[kCppdes] != 0, extdata = record.Modifiers[kExtdata] != 0;
    switch (record.Kind) {
        case 0:  // delete (node)
            if (!cppdes && !self && cda) {
                if (extdata) record.Thunk = WriteThunk(kThunkE, record.Target);
                return;
            }
            KvMessageFBox("Destructor: %d, %d, %d, %d %d", int(record.Numeric), int(cppdes),
                          int(extdata), int(self), int(cda));
            break;
        case 1:  // load (stream)
            if (!self && cda) return;
            break;
        case 2:  // save (stream, node)
            if (!cppdes && extdata) {
                if (!self && cda) {
                    record.Thunk = WriteThunk(kThunkG, record.Target);
                    return;
                }
            } else if (!self && cda) {
                return;
            }
            break;
        case 3:  // print (stream, node)
            if (!cppdes && !self && cda) {
                if (extdata) record.Thunk = WriteThunk(kThunkG, record.Target);
                return;
            }
            break;
        default:
            break;
    }
    throw KvException("FNDCreateDesCode: no implementado");
}
