// The cell printer and the print functions of the built-in node types.
//
//   the unbound cell              <UNBOUND>
//   newline, end of file          <SCHAR:NEWLINE>, <SCHAR:EOF>
//   other immediates              the character in bits 8..15 (quoted and escaped when readable)
//   forwarding mark               <TO-REF: address>
//   fixnum                        its value in decimal
//   type value, tag word          <Type: name>, <Tag: name>
//   heap reference to itself      <UNKNOWN:address>
//   heap reference to a tag       the type's print function (stream, cell)
//   other heap reference          <LINK:address>
//   other pointer                 <XREF: address>
//   anything else                 KvException "No se como imprimir una celda"
// Characters and strings escape differently (a string never escapes a single quote, a
// character never uses \a, \b, \v, \f and escapes 127..160 in hexadecimal).
#include "runtime/print.h"

#include <cstring>
#include <new>
#include <string>

#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/stream_word.h"

std::uint32_t* detail::PrintReadableVariable() {
    // Compiled code writes it, so it lives in the low arena.
    static auto* word = new (detail::LowUncountedAlloc(sizeof(std::uint32_t))) std::uint32_t(0);
    return word;
}

std::uint32_t& MvlPrintReadable = *detail::PrintReadableVariable();

bool FNDPrintReadableP() {
    return MvlPrintReadable != 0 && *FNDWord(MvlPrintReadable) != FNDFalse;
}

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

const void* Pointer(std::uint32_t address) {
    return reinterpret_cast<const void*>(std::uintptr_t(address));
}

void Hex(std::ostream& out, unsigned char c) {
    const char text[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15], 0};
    out << text;
}

void PrintCharacter(std::ostream& out, unsigned char c) {
    if (FNDPrintReadableP()) {
        detail::WriteReadableChar(out, c, true);
    } else {
        out << char(c);
    }
}

const char* TypeName(FNDCell tagOrType) {
    return FNDDescriptorOf(tagOrType)->Name;
}

// A node: its type's print function, or the standard form when the type has none.
void PrintNode(std::ostream* stream, FNDCell node) {
    const std::uint32_t print = FNDDescriptorOf(*FNDWord(node))->Print;
    if (print == 0) {
        FNDStdPrint(stream, node);
        return;
    }
    MvlActiveEngine().Call(print, {FNDAddress(stream), node});
}

}  // namespace

std::ostream* FNDPrintCell(std::ostream* stream, FNDCell cell) {
    if (!detail::StreamWordP(stream)) {
        FNDPrintCell(*stream, cell);
        return stream;
    }
    FNDProtect protect(&cell);
    std::ostream& out = *stream;
    if (cell == FNDUnboundCell) {
        out << "<UNBOUND>";
    } else if (cell == FNDNewLineChar) {
        out << "<SCHAR:NEWLINE>";
    } else if (cell == FNDEOFChar) {
        out << "<SCHAR:EOF>";
    } else if (FNDImmediateP(cell)) {
        PrintCharacter(out, static_cast<unsigned char>(cell >> 8));
    } else if (FNDForwardP(cell)) {
        out << "<TO-REF: " << Pointer(cell & 0x7FFFFFFFu) << ">";
    } else if (FNDFixnumP(cell)) {
        out << std::to_string(FNDFixnumValue(cell));
    } else if (FNDTypeP(cell)) {
        out << "<Type: " << TypeName(cell) << ">";
    } else if (FNDTagP(cell)) {
        out << "<Tag: " << TypeName(cell) << ">";
    } else if (FNDSafeRefP(cell)) {
        const FNDCell word = *FNDWord(cell);
        if (word == cell) {
            out << "<UNKNOWN:" << Pointer(cell) << ">";
        } else if (FNDTagP(word)) {
            PrintNode(stream, cell);
        } else {
            out << "<LINK:" << Pointer(cell) << ">";
        }
    } else if (FNDRefP(cell)) {
        out << "<XREF: " << Pointer(cell) << ">";
    } else {
        throw KvException("No se como imprimir una celda");
    }
    return stream;
}

std::ostream& FNDPrintCell(std::ostream& stream, FNDCell cell) {
    if (detail::StreamWordP(&stream)) return *FNDPrintCell(&stream, cell);
    detail::LowStream<std::ostream> low(stream);
    FNDPrintCell(low.get(), cell);
    return stream;
}

std::ostream* FNDPrintCons(std::ostream* stream, FNDCell node) {
    FNDCell rest = FNDUnboundCell;
    FNDProtect protect(&node, &rest);
    *stream << '[';
    FNDPrintCell(stream, FNDWord(node)[1]);
    // Cells are read again after each printing: a print function may collect.
    for (rest = FNDWord(node)[2]; FNDSafeRefP(rest) && *FNDWord(rest) == FNDTags.Cons;
         rest = FNDWord(rest)[2]) {
        *stream << ',';
        FNDPrintCell(stream, FNDWord(rest)[1]);
    }
    if (rest != FNDNil) {
        *stream << "::";
        FNDPrintCell(stream, rest);
    }
    *stream << ']';
    return stream;
}

std::ostream* FNDPrintVector(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    const std::int32_t n = FNDFixnumValue(FNDWord(node)[1]);
    *stream << (n > 1 ? "(" : "Vector(");
    for (std::int32_t k = 0; k < n; ++k) {
        if (k > 0) *stream << ',';
        FNDPrintCell(stream, FNDWord(node)[2 + k]);
    }
    *stream << ')';
    return stream;
}

std::ostream* FNDPrintReal(std::ostream* stream, FNDCell node) {
    double value;
    std::memcpy(&value, FNDWord(node) + 1, sizeof value);
    *stream << value;
    return stream;
}

std::ostream* FNDPrintCode(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    *stream << "<" << TypeName(*FNDWord(node)) << ":" << Pointer(FNDWord(node)[2]) << ">";
    return stream;
}

std::ostream* FNDStdPrint(std::ostream* stream, FNDCell node) {
    *stream << "<" << TypeName(*FNDWord(node)) << ":" << Pointer(node) << ">";
    return stream;
}

std::ostream* FNDPrintString(std::ostream* stream, const char* text) {
    std::ostream& out = *stream;
    if (text == nullptr) text = "";
    if (!FNDPrintReadableP()) {
        out << text;
        return stream;
    }
    detail::WriteReadableString(out, text);
    return stream;
}

bool detail::WriteSharedEscape(std::ostream& out, unsigned char c) {
    switch (c) {
        case '\t':
            out << "\\t";
            return true;
        case '\n':
            out << "\\n";
            return true;
        case '\r':
            out << "\\r";
            return true;
        case '"':
            out << "\\\"";
            return true;
        case '\\':
            out << "\\\\";
            return true;
        default:
            return false;
    }
}

void detail::WriteReadableChar(std::ostream& out, unsigned char c, bool hexControls) {
    out << '\'';
    if (c == '\'') {
        out << "\\'";
    } else if (!WriteSharedEscape(out, c)) {
        if (hexControls && (c < 32 || (c >= 127 && c <= 160))) {
            Hex(out, c);
        } else {
            out << char(c);
        }
    }
    out << '\'';
}

void detail::WriteReadableString(std::ostream& out, const char* text) {
    out << '"';
    for (const char* p = text; *p != 0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (WriteSharedEscape(out, c)) continue;
        switch (c) {
            case 7:
                out << "\\a";
                break;
            case 8:
                out << "\\b";
                break;
            case 11:
                out << "\\v";
                break;
            case 12:
                out << "\\f";
                break;
            default:
                if (c < 32) {
                    Hex(out, c);
                } else {
                    out << char(c);
                }
        }
    }
    out << '"';
}

std::ostream* FNDReferencePrint(std::ostream* stream, std::uint32_t address) {
    *stream << "<Reference:" << Pointer(address) << ">";
    return stream;
}

std::ostream* FNDCodeLabelPrint(std::ostream* stream, std::uint32_t label) {
    *stream << "<CodeLabel:" << Pointer(label) << ">";
    return stream;
}
