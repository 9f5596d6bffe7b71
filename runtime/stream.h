// Script streams.
//
// Every stream a script reads or writes (files, strings, consoles, the runtime's standard
// streams) is an `MvlCStream`: one bidirectional stream over one stream buffer, with flags that
// say which sides may be used and what kind of buffer it is, a counter for printing long
// structures in part, and a print mode (0 plain, anything else readable: characters and
// strings quoted and escaped so that the scanner reads them back, numbers with their base and
// point). Extension libraries take and give streams as `MvlCStream` pointers too.
//
// Scripts hold a stream's address in a 32-bit word: `new MvlCStream` allocates in the low
// arena, and so do the format objects of `MvlGetStreamFormat`. A stream built elsewhere (on the
// host stack, say) cannot be handed to a script. Save, load and print functions take stream
// words (runtime/stream_word.h): for a script stream, the address of its output part
// (`static_cast<std::ostream*>(s)`) or input part (`static_cast<std::istream*>(s)`).
//
// Ownership: a stream made over a caller's stream object shares that object's buffer and never
// deletes it; streams made by the natives own their buffers and delete them with themselves.
//
// The print mode is the extensible word `ModeIndex` of the stream's format state, so copying a
// stream's format (`copyfmt`, `MvlGetStreamFormat`) copies its mode.
//
// Standard streams: `MvlStdOutput`, `MvlStdInput` and `MvlStdError` exist from the library's
// load on, without a buffer; the interpreter's entry gives each the buffer of the host's
// stream (`rdbuf`). `MvlMakeStdStream` makes script streams over their current buffers; the
// one over standard input reads through a put-back reader (runtime/stream_buffers.h), so the
// scanner can return several characters to it.
//
// Format flags: scripts pass and read the format-flags word in the numbering their dumps were
// written for: skipws 0x0001, unitbuf 0x0002, uppercase 0x0004, showbase 0x0008, showpoint
// 0x0010, showpos 0x0020, left 0x0040, right 0x0080, internal 0x0100, dec 0x0200, oct 0x0400,
// hex 0x0800, scientific 0x1000, fixed 0x2000, boolalpha 0x4000.
#pragma once

#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>

#include "runtime/cell.h"

struct KvInterpreterStartRecord;

class MvlCStream : public std::iostream {
public:
    // Index of the mode word in every stream's extensible words; -1 until the first `init`.
    static int ModeIndex;

    bool HasOutput;            // the output side may be used
    bool HasInput;             // the input side may be used
    bool IsFile;               // a file buffer: Close closes the file; Seek and Tell are allowed
    bool IsStrStream;          // a string buffer: GetStr is allowed
    bool OwnsBuffer;           // Close and the destructor delete the buffer
    std::int32_t ElementsCnt;  // element counter of limited printing
    std::int32_t MaxElements;  // the most elements to print; 0: no limit

    // Without a buffer: every side is closed.
    MvlCStream();
    // Over the buffer of a caller's stream object (never deleted by this stream).
    explicit MvlCStream(std::fstream& stream);
    explicit MvlCStream(std::ifstream& stream);
    explicit MvlCStream(std::ofstream& stream);
    explicit MvlCStream(std::iostream& stream);
    explicit MvlCStream(std::istream& stream);
    explicit MvlCStream(std::ostream& stream);
    explicit MvlCStream(std::istringstream& stream);
    explicit MvlCStream(std::ostringstream& stream);
    explicit MvlCStream(std::stringstream& stream);
    // Over a buffer, with the five flags.
    MvlCStream(std::streambuf* buffer, bool hasInput, bool hasOutput, bool isFile, bool isStrStream,
               bool ownsBuffer);
    // Deletes an owned buffer; the file of a buffer that is not owned stays open.
    ~MvlCStream() override;
    MvlCStream(const MvlCStream&) = delete;
    MvlCStream& operator=(const MvlCStream&) = delete;

    // Streams live in the low arena (scripts hold their addresses in 32-bit words).
    static void* operator new(std::size_t size);
    static void operator delete(void* block);

    // Clears the flags and counters and sets the mode word to 0.
    void init();
    // Closes the file of a file buffer, deletes an owned buffer, detaches the buffer and clears
    // the five flags; the counters and the mode stay.
    void Close();

    // The sides, or KvExcepIOError "No input stream" / "No output stream".
    std::istream& GetIStream();
    std::ostream& GetOStream();
    // A counted copy (low arena, owned by the caller) of a string buffer's text: with output,
    // what was written so far; without, the whole text. KvExcepIOError "No string stream to get
    // string" unless IsStrStream.
    char* GetStr();
    // The mode word: 0 plain printing, anything else readable.
    long& Mode();
    bool Readable() { return Mode() != 0; }

    // Printing (all need output).
    void PrintAddress(std::uint32_t address);
    // Word 1 of the node (its external data) as a pointer.
    void PrintNodeRef(FNDCell node);
    // A character code (a character cell shifted right by 8 bits): 0x4E4C and 0x454F print as
    // <SCHAR:NEWLINE> and <SCHAR:EOF>; readable mode quotes and escapes.
    void PrintChar(std::int32_t code);
    void PrintInt(std::int32_t value);
    void PrintReal(double value);
    void PrintString(const char* text);

    // Moves both positions of a file buffer by offset from the start (0), the current position
    // (1) or the end (2), and clears the end-of-file state. KvException "Seek error" unless
    // IsFile or for another direction.
    void Seek(std::int32_t offset, std::int32_t direction);
    // Moves both positions to the end and returns that position (its low 32 bits).
    // KvException "Seek error" unless IsFile.
    std::int32_t Tell();
};

// The runtime's standard streams (no buffer until the interpreter's entry binds them).
extern std::ostream& MvlStdOutput;
extern std::istream& MvlStdInput;
extern std::ostream& MvlStdError;

namespace detail {
// The objects behind the standard streams (registration makes them before anything else).
std::ostream& StdOutputStream();
std::istream& StdInputStream();
std::ostream& StdErrorStream();
}  // namespace detail

// The start record of the running interpreter (set by the entry): `MvlKeyHit` and `MvlGetKey`
// use its console.
extern KvInterpreterStartRecord* MvlStartRecord;

// Translation of format flags between the scripts' numbering and this library's.
std::ios::fmtflags MvlFormatFlagsFromScript(std::uint32_t flags);
std::uint32_t MvlFormatFlagsToScript(std::ios::fmtflags flags);

// ----- Stream natives ------------------------------------------------------------------------
// Natives that read need input ("No input stream"), natives that write need output ("No
// output stream"), both as KvExcepIOError.

// Opens a file; mode bits: 1 input, 2 output, 4 append, 8 at end, 16 truncate, 32 binary.
// KvExcepIOError "Mode error opening %s" without input or output; KvExcepFileNotFound "Error
// opening %s" when the file cannot be opened.
MvlCStream* MvlMakeFStream(const char* name, std::int32_t mode);
// A new console window titled title. Needs a display server (without one the console stays
// closed: reads give the end of the file, writes go nowhere).
MvlCStream* MvlMakeConsoleStream(const char* title);
// 0 standard input, 1 standard output, 2 standard error; KvExcepIOError "MakeStdStream out of
// range" for anything else.
MvlCStream* MvlMakeStdStream(std::int32_t n);
MvlCStream* MvlInputStrStream(const char* text);
MvlCStream* MvlOutputStrStream();
char* MvlGetStrStreamString(MvlCStream* s);
void MvlCloseStream(MvlCStream* s);
void MvlStreamDelete(MvlCStream* s);  // null is ignored
// Save and load functions of the script stream type: a stream is not saved; a loaded one is
// closed.
void MvlSaveStream(std::ostream* stream, MvlCStream* s);
MvlCStream* MvlLoadStream(std::istream* stream);
void MvlSeekStream(MvlCStream* s, std::int32_t offset, std::int32_t direction);
std::int32_t MvlTellStream(MvlCStream* s);
void MvlFlush(MvlCStream* s);
std::int32_t MvlEOF(MvlCStream* s);
std::int32_t MvlGCount(MvlCStream* s);
// The next character (0 to 255), -1 at the end of the file.
std::int32_t MvlReadByte(MvlCStream* s);
void MvlPutBack(MvlCStream* s, char c);
// 4 raw bytes, least significant first (bytes missing at the end of the file read as 0).
std::int32_t MvlReadInt(MvlCStream* s);
// The end-of-file character cell when the end of the file was met before; else a new string
// node of the characters up to the delimiter (removed) or the end of the file.
FNDCell MvlReadLine(MvlCStream* s, char delimiter);
std::int32_t MvlReadTxtInt(MvlCStream* s);
double MvlReadTxtReal(MvlCStream* s);
void MvlWriteByte(MvlCStream* s, char c);
void MvlWriteInt(MvlCStream* s, std::int32_t value);
void MvlWriteString(MvlCStream* s, const char* text);
void MvlPrintChar(MvlCStream* s, std::int32_t code);
void MvlPrintString(MvlCStream* s, const char* text);
void MvlPrintInt(MvlCStream* s, std::int32_t value);
void MvlPrintReal(MvlCStream* s, double value);
void MvlPrintAddress(MvlCStream* s, std::uint32_t address);
void MvlPrintNodeRef(MvlCStream* s, FNDCell node);
// The mode word; the setter answers the new mode.
std::int32_t MvlGetFmtMode(MvlCStream* s);
std::int32_t MvlSetFmtMode(MvlCStream* s, std::int32_t mode);
// The format-flags word in the scripts' numbering; the setter stores the word as the whole
// flags and answers the previous word.
std::uint32_t MvlGetFormatFlags(MvlCStream* s);
std::uint32_t MvlSetFormatFlags(MvlCStream* s, std::uint16_t flags);
// Precision, width and fill; the setters answer the previous value.
std::int32_t MvlGetFormatPrecision(MvlCStream* s);
std::int32_t MvlSetFormatPrecision(MvlCStream* s, std::int32_t precision);
std::int32_t MvlGetFormatWidth(MvlCStream* s);
std::int32_t MvlSetFormatWidth(MvlCStream* s, std::int32_t width);
char MvlGetFormatFill(MvlCStream* s);
char MvlSetFormatFill(MvlCStream* s, char fill);
// Limited printing: with a maximum m, `MvlNextElementP` answers 1 for m + 1 calls after
// `MvlSetMaxElements` (which resets the counter) and 0 from then on; always 1 while m is 0.
std::int32_t MvlGetElementsCnt(MvlCStream* s);
std::int32_t MvlSetElementsCnt(MvlCStream* s, std::int32_t count);
std::int32_t MvlGetMaxElements(MvlCStream* s);
std::int32_t MvlSetMaxElements(MvlCStream* s, std::int32_t n);
std::int32_t MvlNextElementP(MvlCStream* s);
// Format objects: an output stream without a buffer holding a copy of a stream's whole
// format state (mode included).
std::ostream* MvlGetStreamFormat(MvlCStream* s);
void MvlSetStreamFormat(MvlCStream* s, std::ostream* format);
void MvlDelStreamFormat(std::ostream* format);  // null is ignored
// The running interpreter's console; KvException when it has none (console host).
bool MvlKeyHit();
std::uint32_t MvlGetKey();
// Save and load functions of node types whose external data is a counted block: the block's
// allocated size as 4 bytes (least significant first), then that many bytes. Loading a size
// beyond the bytes left, or a short read, is KvExcepIOError.
void MvlSaveMemBlock(std::ostream* stream, void* block);
void* MvlLoadMemBlock(std::istream* stream);

// ----- Printers of script node types (print functions: stream word, node cell) ----------------

// With the type's information i (a node whose word 1 is the type's name): when bit 0x400 of
// word 3 of i is set, name(cell,cell,...); otherwise <name:address>.
std::ostream* MvlNodeStdPrint(std::ostream* stream, FNDCell node);
// <name:external data as a pointer>.
std::ostream* MvlCStdPrint(std::ostream* stream, FNDCell node);
// A `System$Apply` node: function(argument,...).
std::ostream* MvlPrintApply(std::ostream* stream, FNDCell node);
// A symbol: its name, after a backslash when it has the `MvlSymKeyword` property.
std::ostream* MvlPrintSymbol(std::ostream* stream, FNDCell node);
