// Script streams: the stream class, the stream natives and the printers of script node types.
#include "runtime/stream.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "runtime/stream_buffers.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "services/kernel/console.h"
#include "services/kernel/exception.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/memory.h"

// The ios_base slot that holds each stream's format mode. It stays -1 until the first stream's
// init asks xalloc for it, and from then on every stream uses that same index.
int MvlCStream::ModeIndex = -1;

// The console natives below read its console, and they fail while it is null or has no console.
KvInterpreterStartRecord* MvlStartRecord = nullptr;

namespace detail {

// The standard streams are never destroyed: streams and buffers that outlive static
// destruction may still point at them.
std::ostream& StdOutputStream() {
    // Built over no buffer. A script stream made from one of these takes whatever buffer rdbuf()
    // answers at the moment it is made.
    static auto* stream = new std::ostream(nullptr);
    return *stream;
}
std::istream& StdInputStream() {
    static auto* stream = new std::istream(nullptr);
    return *stream;
}
std::ostream& StdErrorStream() {
    static auto* stream = new std::ostream(nullptr);
    return *stream;
}

}  // namespace detail

std::ostream& MvlStdOutput = detail::StdOutputStream();
std::istream& MvlStdInput = detail::StdInputStream();
std::ostream& MvlStdError = detail::StdErrorStream();

namespace {

// Widens a 32-bit word to a pointer only so that ostream prints it in its pointer format; nothing
// is dereferenced.
const void* Pointer(std::uint32_t address) {
    return reinterpret_cast<const void*>(std::uintptr_t(address));
}

struct FlagPair {
    std::uint32_t script;
    std::ios::fmtflags here;
};

// Each script bit maps to exactly one iostream flag. A script bit missing from this table is
// dropped on the way in, and an iostream flag missing from it is dropped on the way out.
constexpr FlagPair kFlags[] = {
    {0x0001, std::ios::skipws},     {0x0002, std::ios::unitbuf},   {0x0004, std::ios::uppercase},
    {0x0008, std::ios::showbase},   {0x0010, std::ios::showpoint}, {0x0020, std::ios::showpos},
    {0x0040, std::ios::left},       {0x0080, std::ios::right},     {0x0100, std::ios::internal},
    {0x0200, std::ios::dec},        {0x0400, std::ios::oct},       {0x0800, std::ios::hex},
    {0x1000, std::ios::scientific}, {0x2000, std::ios::fixed},     {0x4000, std::ios::boolalpha},
};

// The put-back reader over standard input that script streams over standard input share.
detail::PutBackBuffer& StdInputReader() {
    // Every standard-input stream shares this reader, so characters put back through one stay
    // visible to the next. Like the standard streams, it is never deleted.
    static auto* reader = new detail::PutBackBuffer;
    return *reader;
}

// A new stream over a buffer that the stream owns (deleted here should the stream fail).
MvlCStream* OwningStream(std::unique_ptr<std::streambuf> buffer, bool hasInput, bool hasOutput,
                         bool isFile, bool isStrStream) {
    // The stream is marked as owning the buffer before the unique_ptr lets go of it. If allocating
    // the stream throws, the unique_ptr still deletes the buffer; once the stream exists, its
    // destructor deletes it.
    auto* stream = new MvlCStream(buffer.get(), hasInput, hasOutput, isFile, isStrStream, true);
    buffer.release();
    return stream;
}

// The name of a node's type: word 1 of its type information when the script gave the type one,
// else the type's registered name.
void PrintTypeName(std::ostream* stream, const FNDDescriptor* d) {
    const FNDCell info = d->TypeInfo;
    // The type information must be a live node whose first word is a tag and which has a second
    // word; anything else falls back to the registered name.
    if (FNDSafeRefP(info) && FNDTagP(*FNDWord(info)) && FNDNodeWords(FNDWord(info)) >= 2) {
        FNDPrintCell(stream, FNDWord(info)[1]);
    } else {
        *stream << d->Name;
    }
}

}  // namespace

// Example: script flags 0x0801 give skipws | hex, since 0x0001 maps to skipws and 0x0800 to hex.
std::ios::fmtflags MvlFormatFlagsFromScript(std::uint32_t flags) {
    std::ios::fmtflags here{};
    for (const FlagPair& f : kFlags) {
        if (flags & f.script) here |= f.here;
    }
    return here;
}

// Uses the same 15 table entries in reverse, so a round trip through both functions keeps only the
// listed bits.
std::uint32_t MvlFormatFlagsToScript(std::ios::fmtflags flags) {
    std::uint32_t script = 0;
    for (const FlagPair& f : kFlags) {
        if (flags & f.here) script |= f.script;
    }
    return script;
}

// ----- MvlCStream ----------------------------------------------------------------------------

MvlCStream::MvlCStream() : std::iostream(nullptr) {
    // A stream with no buffer and no roles, so every read or write on it throws.
    init();
}

MvlCStream::MvlCStream(std::streambuf* buffer, bool hasInput, bool hasOutput, bool isFile,
                       bool isStrStream, bool ownsBuffer)
    : std::iostream(buffer) {
    // init clears every role and the arguments then set them. A null buffer is accepted and leaves
    // the iostream with badbit set.
    init();
    HasInput = hasInput;
    HasOutput = hasOutput;
    IsFile = isFile;
    IsStrStream = isStrStream;
    OwnsBuffer = ownsBuffer;
}

// Streams built from a standard stream share its buffer without owning it, so the standard stream
// must outlive this one.
MvlCStream::MvlCStream(std::fstream& stream)
    : MvlCStream(stream.rdbuf(), true, true, true, false, false) {}
MvlCStream::MvlCStream(std::ifstream& stream)
    : MvlCStream(stream.rdbuf(), true, false, true, false, false) {}
MvlCStream::MvlCStream(std::ofstream& stream)
    : MvlCStream(stream.rdbuf(), false, true, true, false, false) {}
MvlCStream::MvlCStream(std::iostream& stream)
    : MvlCStream(stream.rdbuf(), true, true, false, false, false) {}
MvlCStream::MvlCStream(std::istream& stream)
    : MvlCStream(stream.rdbuf(), true, false, false, false, false) {}
MvlCStream::MvlCStream(std::ostream& stream)
    : MvlCStream(stream.rdbuf(), false, true, false, false, false) {}
MvlCStream::MvlCStream(std::istringstream& stream)
    : MvlCStream(stream.rdbuf(), true, false, false, true, false) {}
MvlCStream::MvlCStream(std::ostringstream& stream)
    : MvlCStream(stream.rdbuf(), false, true, false, true, false) {}
MvlCStream::MvlCStream(std::stringstream& stream)
    : MvlCStream(stream.rdbuf(), true, true, false, true, false) {}

MvlCStream::~MvlCStream() {
    // Only buffers handed over through OwningStream are deleted here. After Close the buffer
    // pointer is null, so nothing is deleted twice.
    if (OwnsBuffer) delete rdbuf();
}

void* MvlCStream::operator new(std::size_t size) {
    // Stream objects live in uncounted low memory and are freed through this class's own operator
    // delete.
    return detail::LowUncountedAlloc(size);
}

void MvlCStream::operator delete(void* block) {
    detail::LowUncountedFree(block);
}

void MvlCStream::init() {
    HasOutput = HasInput = IsFile = IsStrStream = OwnsBuffer = false;
    ElementsCnt = 0;
    MaxElements = 0;
    // The slot is allocated once for the whole process; Mode() then reads this stream's own long
    // in it, starting at 0.
    if (ModeIndex == -1) ModeIndex = std::ios_base::xalloc();
    Mode() = 0;
}

void MvlCStream::Close() {
    std::streambuf* buffer = rdbuf();
    bool closed = true;
    const char* name = "";
    if (IsFile && buffer != nullptr) {
        // A FileBuffer reports its path and whether its close succeeded. A plain filebuf is closed
        // only when it is open, and any other buffer counts as closed.
        if (auto* file = dynamic_cast<detail::FileBuffer*>(buffer)) {
            name = file->Path();
            closed = file->Close();
        } else if (auto* file = dynamic_cast<std::filebuf*>(buffer); file && file->is_open()) {
            closed = file->close() != nullptr;
        }
    }
    // The path is copied before the buffer is deleted, because the name points into the buffer.
    std::string failed = closed ? "" : name;
    if (OwnsBuffer) delete buffer;
    // Detaching the buffer and clearing every role makes later reads and writes throw. It also
    // means a second Close, or the destructor, deletes nothing.
    rdbuf(nullptr);
    HasOutput = HasInput = IsFile = IsStrStream = OwnsBuffer = false;
    // What could not be written must not pass for written.
    if (!closed) throw KvExcepIOError("Error writing the file \"%s\"", failed.c_str());
}

std::istream& MvlCStream::GetIStream() {
    if (!HasInput) throw KvExcepIOError("No input stream");
    return *this;
}

std::ostream& MvlCStream::GetOStream() {
    if (!HasOutput) throw KvExcepIOError("No output stream");
    return *this;
}

char* MvlCStream::GetStr() {
    // Only a string stream whose buffer really is a stringbuf can answer; any other stream throws.
    auto* buffer = IsStrStream ? dynamic_cast<std::stringbuf*>(rdbuf()) : nullptr;
    if (buffer == nullptr) throw KvExcepIOError("No string stream to get string");
    std::string text = buffer->str();
    // An output stream's text is cut at the current put position, so text past it is not returned.
    // An input stream's text is cut at its first NUL byte.
    if (HasOutput) {
        const auto put = buffer->pubseekoff(0, std::ios::cur, std::ios::out);
        if (put >= 0 && std::size_t(put) < text.size()) text.resize(std::size_t(put));
    } else {
        text.resize(std::strlen(text.c_str()));
    }
    // The caller receives a new NUL-terminated copy allocated with KvLowMAlloc.
    char* copy = static_cast<char*>(KvLowMAlloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

long& MvlCStream::Mode() {
    return iword(ModeIndex);
}

void MvlCStream::PrintAddress(std::uint32_t address) {
    GetOStream() << Pointer(address);
}

void MvlCStream::PrintNodeRef(FNDCell node) {
    std::ostream& out = GetOStream();
    // Prints word 1 of the node as an address, not the node's own address.
    out << Pointer(FNDWord(node)[1]);
}

void MvlCStream::PrintChar(std::int32_t code) {
    std::ostream& out = GetOStream();
    // 0x4E4C and 0x454F are the high bytes of the scanner's newline (0x4E4C03) and end-of-file
    // (0x454F03) characters.
    if (code == 0x4E4C) {
        out << "<SCHAR:NEWLINE>";
        return;
    }
    if (code == 0x454F) {
        out << "<SCHAR:EOF>";
        return;
    }
    // Any other code keeps only its low byte, so 0x141 prints as 'A'.
    const auto c = static_cast<unsigned char>(code);
    if (Readable()) {
        detail::WriteReadableChar(out, c, false);
    } else {
        out << char(c);
    }
}

void MvlCStream::PrintInt(std::int32_t value) {
    std::ostream& out = GetOStream();
    // setf leaves showbase on for later output on this stream as well.
    if (Readable()) out.setf(std::ios::showbase);
    out << value;
}

void MvlCStream::PrintReal(double value) {
    std::ostream& out = GetOStream();
    if (Readable()) out.setf(std::ios::showpoint);
    out << value;
}

void MvlCStream::PrintString(const char* text) {
    std::ostream& out = GetOStream();
    // A null text prints as the empty string.
    if (text == nullptr) text = "";
    if (Readable()) {
        detail::WriteReadableString(out, text);
    } else {
        out << text;
    }
}

void MvlCStream::Seek(std::int32_t offset, std::int32_t direction) {
    static const std::ios::seekdir directions[] = {std::ios::beg, std::ios::cur, std::ios::end};
    // The direction is checked before it indexes the table: 0 seeks from the start, 1 from the
    // current position and 2 from the end. Any other direction, a non-file stream or a missing
    // buffer throws.
    if (!IsFile || rdbuf() == nullptr || direction < 0 || direction > 2) {
        throw KvException("Seek error");
    }
    rdbuf()->pubseekoff(std::streamoff(offset), directions[direction],
                        std::ios::in | std::ios::out);
    // A stream that had met the end of the file reads and writes again from the new position.
    clear(rdstate() & ~(std::ios::eofbit | std::ios::failbit));
}

std::int32_t MvlCStream::Tell() {
    if (!IsFile || rdbuf() == nullptr) throw KvException("Seek error");
    // Moves the position to the end of the file and answers that offset cut to 32 bits; a failed
    // seek's -1 comes back as -1.
    const std::streamoff end = rdbuf()->pubseekoff(0, std::ios::end, std::ios::in | std::ios::out);
    clear(rdstate() & ~(std::ios::eofbit | std::ios::failbit));
    return std::int32_t(std::uint32_t(std::uint64_t(end)));
}

// ----- Stream natives ------------------------------------------------------------------------

MvlCStream* MvlMakeFStream(const char* name, std::int32_t mode) {
    // Mode bits: 1 is in, 2 out, 4 app, 8 ate, 16 trunc and 32 binary. For example, 19 opens for
    // reading and writing and truncates.
    std::ios::openmode open{};
    if (mode & 1) open |= std::ios::in;
    if (mode & 2) open |= std::ios::out;
    if (mode & 4) open |= std::ios::app;
    if (mode & 8) open |= std::ios::ate;
    if (mode & 16) open |= std::ios::trunc;
    if (mode & 32) open |= std::ios::binary;
    // A mode with neither read nor write is refused before any file is touched.
    if ((mode & 3) == 0) throw KvExcepIOError("Mode error opening %s", name);
    auto buffer = std::make_unique<detail::FileBuffer>();
    if (!buffer->Open(name, open)) throw KvExcepFileNotFound("Error opening %s", name);
    return OwningStream(std::move(buffer), (mode & 1) != 0, (mode & 2) != 0, true, false);
}

MvlCStream* MvlMakeConsoleStream(const char* title) {
    auto console = std::make_unique<KvConsole>();
    console->Open(title, title, -1, -1, -1, -1, false);
    return OwningStream(std::move(console), true, true, false, false);
}

MvlCStream* MvlMakeStdStream(std::int32_t n) {
    switch (n) {
        case 0:
            // The shared reader is pointed at standard input's current buffer on every call, so
            // earlier standard-input streams follow that change too.
            StdInputReader().SetSource(MvlStdInput.rdbuf());
            // Standard streams never own their buffers, so deleting one leaves the shared reader
            // and the standard buffers alive.
            return new MvlCStream(&StdInputReader(), true, false, false, false, false);
        case 1:
            return new MvlCStream(MvlStdOutput.rdbuf(), false, true, false, false, false);
        case 2:
            return new MvlCStream(MvlStdError.rdbuf(), false, true, false, false, false);
        default:
            throw KvExcepIOError("MakeStdStream out of range");
    }
}

MvlCStream* MvlInputStrStream(const char* text) {
    // The text is copied into the buffer, so the caller's string may change afterwards.
    return OwningStream(std::make_unique<std::stringbuf>(std::string(text), std::ios::in), true,
                        false, false, true);
}

MvlCStream* MvlOutputStrStream() {
    return OwningStream(std::make_unique<std::stringbuf>(std::ios::out), false, true, false, true);
}

char* MvlGetStrStreamString(MvlCStream* s) {
    return s->GetStr();
}

void MvlCloseStream(MvlCStream* s) {
    s->Close();
}

void MvlStreamDelete(MvlCStream* s) {
    delete s;
}

// No stream state is written, and MvlLoadStream reads none back.
void MvlSaveStream(std::ostream*, MvlCStream*) {}

// Answers a stream with no buffer and no roles.
MvlCStream* MvlLoadStream(std::istream*) {
    return new MvlCStream;
}

void MvlSeekStream(MvlCStream* s, std::int32_t offset, std::int32_t direction) {
    s->Seek(offset, direction);
}

std::int32_t MvlTellStream(MvlCStream* s) {
    return s->Tell();
}

void MvlFlush(MvlCStream* s) {
    s->GetOStream().flush();
}

std::int32_t MvlEOF(MvlCStream* s) {
    // True only after a read has met the end, not merely when no characters remain.
    return s->GetIStream().eof() ? 1 : 0;
}

std::int32_t MvlGCount(MvlCStream* s) {
    return std::int32_t(s->GetIStream().gcount());
}

std::int32_t MvlReadByte(MvlCStream* s) {
    // get answers 0 to 255 for a byte, which passes through unchanged; only the end of input gives
    // -1.
    const std::istream::int_type c = s->GetIStream().get();
    return std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof())
               ? -1
               : std::int32_t(c);
}

void MvlPutBack(MvlCStream* s, char c) {
    s->GetIStream().putback(c);
}

std::int32_t MvlReadInt(MvlCStream* s) {
    std::istream& in = s->GetIStream();
    unsigned char bytes[4] = {};
    in.read(reinterpret_cast<char*>(bytes), 4);
    // The four bytes are read least significant first, so 01 02 00 00 gives 513. Any bytes missing
    // at the end of the stream stay 0.
    return std::int32_t(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                        (std::uint32_t(bytes[3]) << 24));
}

FNDCell MvlReadLine(MvlCStream* s, char delimiter) {
    std::istream& in = s->GetIStream();
    // A stream already at its end answers the end-of-file character. A last line without a
    // delimiter still comes back as a string, and only the following call answers end of file.
    if (in.eof()) return FNDEOFChar;
    std::string line;
    std::getline(in, line, delimiter);
    return FNDString(line.c_str());
}

std::int32_t MvlReadTxtInt(MvlCStream* s) {
    std::int32_t value = 0;
    // Leading white space is skipped only when skipws is set, and a failed read leaves the stream
    // in its failed state.
    if (!(s->GetIStream() >> value)) throw KvException("MvlReadTxtInt: no int in input");
    return value;
}

double MvlReadTxtReal(MvlCStream* s) {
    double value = 0;
    if (!(s->GetIStream() >> value)) throw KvException("MvlReadTxtReal: no real in input");
    return value;
}

void MvlWriteByte(MvlCStream* s, char c) {
    s->GetOStream().put(c);
}

void MvlWriteInt(MvlCStream* s, std::int32_t value) {
    detail::WriteWord(s->GetOStream(), std::uint32_t(value));
}

void MvlWriteString(MvlCStream* s, const char* text) {
    s->GetOStream().write(text, std::streamsize(std::strlen(text)));
}

void MvlPrintChar(MvlCStream* s, std::int32_t code) {
    s->PrintChar(code);
}

void MvlPrintString(MvlCStream* s, const char* text) {
    s->PrintString(text);
}

void MvlPrintInt(MvlCStream* s, std::int32_t value) {
    s->PrintInt(value);
}

void MvlPrintReal(MvlCStream* s, double value) {
    s->PrintReal(value);
}

void MvlPrintAddress(MvlCStream* s, std::uint32_t address) {
    s->PrintAddress(address);
}

void MvlPrintNodeRef(MvlCStream* s, FNDCell node) {
    s->PrintNodeRef(node);
}

std::int32_t MvlGetFmtMode(MvlCStream* s) {
    return std::int32_t(s->Mode());
}

std::int32_t MvlSetFmtMode(MvlCStream* s, std::int32_t mode) {
    s->Mode() = mode;
    return mode;
}

std::uint32_t MvlGetFormatFlags(MvlCStream* s) {
    return MvlFormatFlagsToScript(s->flags());
}

std::uint32_t MvlSetFormatFlags(MvlCStream* s, std::uint16_t flags) {
    // flags(new) answers the old flags, so this setter answers the previous flags in script form;
    // the precision, width and fill setters below likewise answer the previous value.
    return MvlFormatFlagsToScript(s->flags(MvlFormatFlagsFromScript(flags)));
}

std::int32_t MvlGetFormatPrecision(MvlCStream* s) {
    return std::int32_t(s->precision());
}

std::int32_t MvlSetFormatPrecision(MvlCStream* s, std::int32_t precision) {
    return std::int32_t(s->precision(std::streamsize(precision)));
}

std::int32_t MvlGetFormatWidth(MvlCStream* s) {
    return std::int32_t(s->width());
}

std::int32_t MvlSetFormatWidth(MvlCStream* s, std::int32_t width) {
    return std::int32_t(s->width(std::streamsize(width)));
}

char MvlGetFormatFill(MvlCStream* s) {
    return s->fill();
}

char MvlSetFormatFill(MvlCStream* s, char fill) {
    return s->fill(fill);
}

std::int32_t MvlGetElementsCnt(MvlCStream* s) {
    return s->ElementsCnt;
}

std::int32_t MvlSetElementsCnt(MvlCStream* s, std::int32_t count) {
    return s->ElementsCnt = count;
}

std::int32_t MvlGetMaxElements(MvlCStream* s) {
    return s->MaxElements;
}

std::int32_t MvlSetMaxElements(MvlCStream* s, std::int32_t n) {
    // Setting a limit restarts the count; a limit of 0 makes MvlNextElementP always answer 1.
    s->ElementsCnt = 0;
    return s->MaxElements = n;
}

std::int32_t MvlNextElementP(MvlCStream* s) {
    if (s->MaxElements == 0) return 1;
    // The count rises and 1 is answered until the count is above the limit. With MaxElements 2,
    // the counts go 0 to 1, 1 to 2 and 2 to 3 while answering 1, and the next call answers 0.
    if (s->ElementsCnt > s->MaxElements) return 0;
    ++s->ElementsCnt;
    return 1;
}

std::ostream* MvlGetStreamFormat(MvlCStream* s) {
    // Called only so that a stream that cannot write throws here.
    s->GetOStream();
    // The copy lives in uncounted memory and must be released with MvlDelStreamFormat, which runs
    // the destructor and frees the block.
    void* block = detail::LowUncountedAlloc(sizeof(std::ostream));
    auto* format = new (block) std::ostream(nullptr);
    try {
        // copyfmt copies the flags, precision, width, fill and iword slots, so the format mode
        // travels with the copy.
        format->copyfmt(*s);
    } catch (...) {
        MvlDelStreamFormat(format);
        throw;
    }
    return format;
}

void MvlSetStreamFormat(MvlCStream* s, std::ostream* format) {
    s->GetOStream();
    // Copying back restores the saved format mode along with the flags, precision, width and fill.
    s->copyfmt(*format);
}

void MvlDelStreamFormat(std::ostream* format) {
    if (format == nullptr) return;
    format->~basic_ostream();
    detail::LowUncountedFree(format);
}

namespace {

KvConsole& RunningConsole(const char* native) {
    KvConsole* console = MvlStartRecord != nullptr ? MvlStartRecord->console : nullptr;
    // Thrown when no start record has been set or it carries no console.
    if (console == nullptr) throw KvException("%s: this interpreter has no console", native);
    return *console;
}

}  // namespace

bool MvlKeyHit() {
    return RunningConsole("MvlKeyHit").KeyHit();
}

std::uint32_t MvlGetKey() {
    return std::uint32_t(RunningConsole("MvlGetKey").GetKey());
}

void MvlSaveMemBlock(std::ostream* stream, void* block) {
    // The size comes from the counted allocator and is written as a word ahead of the bytes;
    // MvlLoadMemBlock reads them back in the same order.
    const auto size = std::uint32_t(detail::CountedBlockSize(block));
    detail::WriteWord(*stream, size);
    stream->write(static_cast<const char*>(block), std::streamsize(size));
}

void* MvlLoadMemBlock(std::istream* stream) {
    std::uint32_t size;
    if (!detail::ReadWord(*stream, size)) throw KvExcepIOError("Memory block size missing");
    char* block = detail::ReadBlock(*stream, size);
    // A null block is reported as running past the end of the stream.
    if (block == nullptr) throw KvExcepIOError("Memory block of %u bytes runs past the end", size);
    return block;
}

// ----- Printers of script node types ---------------------------------------------------------

std::ostream* MvlNodeStdPrint(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    const FNDDescriptor* d = FNDDescriptorOf(*FNDWord(node));
    const FNDCell info = d->TypeInfo;
    // Printing by cells needs type information of at least four words whose fourth word has bit
    // 0x400. Otherwise the node prints as "<Name:address>".
    const bool byCells = FNDSafeRefP(info) && FNDTagP(*FNDWord(info)) &&
                         FNDNodeWords(FNDWord(info)) >= 4 && (FNDWord(info)[3] & 0x400) != 0;
    if (!byCells) {
        *stream << "<";
        PrintTypeName(stream, d);
        *stream << ":" << Pointer(node) << ">";
        return stream;
    }
    PrintTypeName(stream, d);
    *stream << "(";
    // Cells are read again after each printing: a print function may collect.
    const bool variable = d->PtrCount < 0;
    // Variable-size nodes hold their cell count as a fixnum in word 1 and their cells from word 2.
    // Fixed-size nodes hold PtrCount cells from word 1, so PtrCount 2 prints words 1 and 2 as
    // "Name(a,b)".
    const std::uint32_t first = variable ? 2 : 1;
    const std::uint32_t count =
        variable ? std::uint32_t(FNDFixnumValue(FNDWord(node)[1])) : std::uint32_t(d->PtrCount);
    for (std::uint32_t k = 0; k < count; ++k) {
        if (k > 0) *stream << ",";
        FNDPrintCell(stream, FNDWord(node)[first + k]);
    }
    *stream << ")";
    return stream;
}

std::ostream* MvlCStdPrint(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    *stream << "<";
    PrintTypeName(stream, FNDDescriptorOf(*FNDWord(node)));
    *stream << ":" << Pointer(FNDWord(node)[1]) << ">";
    return stream;
}

std::ostream* MvlPrintApply(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    // Word 1 holds n as a fixnum, word 2 the function and words 3 to n + 1 its arguments. So n = 3
    // prints "f(a,b)" and n = 1 prints "f()".
    const std::int32_t n = FNDFixnumValue(FNDWord(node)[1]);
    FNDPrintCell(stream, FNDWord(node)[2]);
    *stream << "(";
    for (std::int32_t k = 3; k <= n + 1; ++k) {
        if (k > 3) *stream << ",";
        FNDPrintCell(stream, FNDWord(node)[k]);
    }
    *stream << ")";
    return stream;
}

std::ostream* MvlPrintSymbol(std::ostream* stream, FNDCell node) {
    FNDProtect protect(&node);
    // Keywords print with a leading backslash before their name.
    if (MvlSymbolHasProperty(node, MvlSymKeyword)) *stream << "\\";
    *stream << MvlSymbolName(node);
    return stream;
}
