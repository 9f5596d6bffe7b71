// Printing cells, and the print functions of the built-in node types.
//
// One cell printer prints immediates, numbers and the machine's internal words itself and hands
// each node to its type's print function (stream, node cell), which may print nested cells
// through the printer again. Streams are stream words (runtime/stream_word.h).
//
// Readable mode makes characters and strings print with quotes and escapes, so the scanner can
// read them back: it is on while `MvlPrintReadable` (a registered variable that the script
// sets) holds the address of a cell that does not hold the cell of `FNDFalse`; while it is 0,
// printing is plain.
#pragma once

#include <cstdint>
#include <ostream>

#include "runtime/cell.h"

// The address of the script's readable-printing switch (a cell), 0 until the script sets it.
extern std::uint32_t& MvlPrintReadable;
bool FNDPrintReadableP();

// Prints a cell on a stream of the low arena and returns it.
std::ostream* FNDPrintCell(std::ostream* stream, FNDCell cell);
// The same on any stream (a host stream is printed through a low-arena stream over its buffer).
std::ostream& FNDPrintCell(std::ostream& stream, FNDCell cell);

// Print functions of the built-in types.
std::ostream* FNDPrintCons(std::ostream* stream, FNDCell node);
std::ostream* FNDPrintVector(std::ostream* stream, FNDCell node);
std::ostream* FNDPrintReal(std::ostream* stream, FNDCell node);
std::ostream* FNDPrintCode(std::ostream* stream, FNDCell node);
std::ostream* FNDStdPrint(std::ostream* stream, FNDCell node);
std::ostream* FNDPrintString(std::ostream* stream, const char* text);
std::ostream* FNDReferencePrint(std::ostream* stream, std::uint32_t address);
std::ostream* FNDCodeLabelPrint(std::ostream* stream, std::uint32_t label);

namespace detail {
// Writes the escape of a character that characters and strings share in readable printing
// (tab, newline, carriage return, double quote, backslash); false for any other character.
bool WriteSharedEscape(std::ostream& out, unsigned char c);
// The readable form of a character: in single quotes, the single quote and the shared escapes
// after a backslash; with hexControls, \xHH for the other characters below 32 and from 127 to
// 160 (the cell printer's form).
void WriteReadableChar(std::ostream& out, unsigned char c, bool hexControls);
// The readable form of a string: in double quotes, with the escapes above, \a, \b, \v, \f and
// \xHH for the other characters below 32.
void WriteReadableString(std::ostream& out, const char* text);
// The low-arena word behind `MvlPrintReadable` (registration asks for it during static
// initialisation, before the reference above is bound).
std::uint32_t* PrintReadableVariable();
}  // namespace detail
