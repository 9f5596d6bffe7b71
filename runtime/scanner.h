// The lexical scanner of script sources.
//
// `MvlScanner1` reads the next token from a script stream and answers it as a cell:
//   end of file            the end-of-file character (0x454F03)
//   line end               the newline character (0x4E4C03)
//   integer                a fixnum: decimal, octal after a leading 0, hexadecimal after 0x,
//                          binary after 0b; outside the signed 32-bit range an error
//   real                   a real node: a decimal with a fraction (digit weights 0.1, 0.1 x 0.1,
//                          ...) and/or an exponent (times 10 to its power)
//   string                 a string node: "...", with escapes; "\{ ... \}" keeps line ends,
//                          "\[ ... \]" and "\( ... \)" fold them (into a newline, a space)
//   character              the character cell: '.' or an escape
//   identifier             the symbol of that name (`MvlIntern1`)
//   operator               the symbol with the longest name that the input spells, among the
//                          symbols already interned (never a new one)
//   documentation comment  a documentation comment node: /// to the line end, or /** ... */
// Ordinary comments (// to the line end, which is the newline token, and /* ... */) are skipped.
// `MvlDocScanner1` reads a source for its documentation comments only.
//
// Scanner state (one for all streams, the interpreter thread's): the current source line (a
// 256-character buffer keeping the first 255 characters read since the last line end), the line
// number (line ends passed) and the character number (the 0-based column of the last recorded
// character: a token's first character, or the last character read before an error). Every
// character read goes into the line buffer and every character returned to the stream comes
// off it again. A line end met inside a failing string or character constant is returned to
// the stream, so the line buffer and the line number stay those of the offending line.
//
// The operator scan may return up to 255 characters to the stream: the streams that scripts
// read (files, strings, standard input) keep 256 characters for that.
#pragma once

#include <cstdint>

#include "runtime/cell.h"
#include "services/kernel/exception.h"

class MvlCStream;

class MvlScanError : public KvExcepSyntaxError {
public:
    explicit MvlScanError(const char* format, ...) noexcept __attribute__((format(printf, 2, 3)));
    MvlScanError(const MvlScanError& other) noexcept = default;
    ~MvlScanError() override;
};

// The next token (KvExcepIOError "No input stream" unless s has input; MvlScanError for text
// that is no token).
FNDCell MvlScanner1(MvlCStream* s);
// The next documentation comment, or the end-of-file character.
FNDCell MvlDocScanner1(MvlCStream* s);
std::int32_t MvlGetScanLineNumber();
// Sets the line number and empties the line buffer; answers n.
std::int32_t MvlSetScanLineNumber(std::int32_t n);
std::int32_t MvlGetScanCharNumber();
// Records the column of the last character read and answers it.
std::int32_t MvlSetScanCharNumber();
// A new string node of the line buffer: the current line so far, or, right after a line end,
// the line just finished with its newline.
FNDCell MvlScanLine();
// Reads the rest of the current line into the line buffer (up to a newline or carriage return,
// which stays in the stream, or the end of the file).
void MvlCompletScanLine(MvlCStream* s);
// The special character of two character cells: ((code of a) x 256 + code of b) x 256 + 3.
FNDCell MvlSChar(FNDCell a, FNDCell b);
