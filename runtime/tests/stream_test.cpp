/*
 * Tests the stream layer of the runtime, in which an MvlCStream wraps a caller's standard stream,
 * a file, a string buffer, a standard stream or a console, and the Mvl natives read, write, seek,
 * format and print through it. The tests cover the kinds of stream and their sides, file modes,
 * text-mode CR handling, put-back, string streams, printing and format flags, limited printing,
 * consoles, memory blocks, and streams as script nodes in collections and dumps. The helpers
 * TakenStream, ReadAll, Printed and Text turn native results into std::string. Tests that rebind
 * MvlStdInput, MvlStdOutput, MvlStdError or MvlStartRecord set them back to null before returning.
 */
#include "runtime/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dump_builder.h"
#include "runtime/dump.h"
#include "runtime/engine.h"
#include "runtime/natives.h"
#include "runtime/stream_word.h"
#include "runtime/strings.h"
#include "script_system.h"
#include "services/kernel/console.h"
#include "services/kernel/display_link.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"
#include "services/platform/box.h"
#include "services/platform/request_sink.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {

using Stream = std::unique_ptr<MvlCStream>;

// Takes a counted text a native made.
std::string TakenStream(char* text) {
    // The text must come from the low arena, because KvFree below releases it; the copy stops at
    // the first NUL, and the caller must not touch the pointer afterwards.
    EXPECT_TRUE(KvLowArenaP(text));
    std::string copy = text;
    KvFree(text);
    return copy;
}

// Drains a stream byte by byte; -1 is the only end marker, so a zero byte in the data is kept
// rather than ending the text.
std::string ReadAll(MvlCStream* s) {
    std::string text;
    // The loop stops only when MvlReadByte returns -1, so with text-mode files the result holds
    // the bytes as translated, not as stored.
    for (std::int32_t c; (c = MvlReadByte(s)) != -1;) text += char(c);
    return text;
}

// What a stream printed: into an output string stream.
template <typename Print>
std::string Printed(bool readable, Print print) {
    // A fresh output string stream per call keeps the flags, width and mode of one case from
    // leaking into the next; mode 1 is readable printing and 0 plain, as the Printing cases show.
    Stream s(MvlOutputStrStream());
    MvlSetFmtMode(s.get(), readable ? 1 : 0);
    print(s.get());
    // The stream's text is copied and freed before the unique_ptr deletes the stream at the end of
    // the function.
    return TakenStream(MvlGetStrStreamString(s.get()));
}

std::string Text(FNDCell stringNode) {
    // Word 1 of a string node holds the characters' address as a 32-bit word, widened through
    // uintptr_t before it becomes a pointer.
    return reinterpret_cast<const char*>(std::uintptr_t(FNDWord(stringNode)[1]));
}

// The sides and the file and string flags follow the static type that is passed: the plain
// iostream, istream and ostream references refer to string streams, yet their cases expect
// IsStrStream false.
TEST(Streams, EachKindHasItsSidesAndNeverOwnsACallersBuffer) {
    kvtest::TempDir folder;
    const std::string path = folder / "f.txt";
    kvtest::WriteAll(path, "data");
    std::fstream both(path);
    std::ifstream input(path);
    std::ofstream output(folder / "o.txt");
    std::stringstream text;
    std::istringstream inText("x");
    std::ostringstream outText;
    std::iostream& plainBoth = text;
    std::istream& plainIn = inText;
    std::ostream& plainOut = outText;
    struct Case {
        const char* kind;
        Stream stream;
        std::streambuf* buffer;
        bool in, out, file, str;
    };
    Case cases[] = {
        {"nothing", Stream(new MvlCStream), nullptr, false, false, false, false},
        {"fstream", Stream(new MvlCStream(both)), both.rdbuf(), true, true, true, false},
        {"ifstream", Stream(new MvlCStream(input)), input.rdbuf(), true, false, true, false},
        {"ofstream", Stream(new MvlCStream(output)), output.rdbuf(), false, true, true, false},
        {"iostream", Stream(new MvlCStream(plainBoth)), text.rdbuf(), true, true, false, false},
        {"istream", Stream(new MvlCStream(plainIn)), inText.rdbuf(), true, false, false, false},
        {"ostream", Stream(new MvlCStream(plainOut)), outText.rdbuf(), false, true, false, false},
        {"istringstream", Stream(new MvlCStream(inText)), inText.rdbuf(), true, false, false, true},
        {"ostringstream", Stream(new MvlCStream(outText)), outText.rdbuf(), false, true, false,
         true},
        {"stringstream", Stream(new MvlCStream(text)), text.rdbuf(), true, true, false, true},
    };
    // Each case must share the caller's buffer (rdbuf equal), start in mode 0 and not own the
    // buffer; the "nothing" case has no buffer and no side at all.
    for (Case& c : cases) {
        MvlCStream& s = *c.stream;
        EXPECT_TRUE(detail::StreamWordP(&s)) << c.kind;
        EXPECT_EQ(s.rdbuf(), c.buffer) << c.kind;
        EXPECT_EQ(s.HasInput, c.in) << c.kind;
        EXPECT_EQ(s.HasOutput, c.out) << c.kind;
        EXPECT_EQ(s.IsFile, c.file) << c.kind;
        EXPECT_EQ(s.IsStrStream, c.str) << c.kind;
        EXPECT_FALSE(s.OwnsBuffer) << c.kind;
        EXPECT_EQ(s.Mode(), 0) << c.kind;
    }
    // A stream over an input file stream: no output, but it seeks.
    MvlCStream* overInput = cases[2].stream.get();
    // MvlFlush needs an output side, so over an ifstream it throws even though the stream is open.
    EXPECT_EQ(ThrownMessage([&] { MvlFlush(overInput); }), "No output stream");
    // Origin 0 seeks from the start: offset 2 in "data" lands on 't'.
    MvlSeekStream(overInput, 2, 0);
    EXPECT_EQ(MvlReadByte(overInput), 't');
    // Over a plain input stream: no seeking.
    EXPECT_EQ(ThrownMessage([&] { MvlTellStream(cases[5].stream.get()); }), "Seek error");
    // Deleting and closing streams over the caller's objects leaves them usable.
    for (Case& c : cases) c.stream.reset();
    // The written text reaching the file proves the buffer survived the deletion of the stream
    // built over it.
    output << "still open";
    output.close();
    EXPECT_EQ(kvtest::ReadAll(folder / "o.txt"), "still open");
}

// Every native and script variable of the stream and scanner layer must be found by name and have
// a non-zero address, which the engine later calls through.
TEST(Streams, EveryNativeAndVariableIsRegisteredByName) {
    const char* names[] = {
        "MvlCStdPrint",
        "MvlCloseStream",
        "MvlDelStreamFormat",
        "MvlEOF",
        "MvlFlush",
        "MvlGCount",
        "MvlGetElementsCnt",
        "MvlGetFmtMode",
        "MvlGetFormatFill",
        "MvlGetFormatFlags",
        "MvlGetFormatPrecision",
        "MvlGetFormatWidth",
        "MvlGetKey",
        "MvlGetMaxElements",
        "MvlGetStrStreamString",
        "MvlGetStreamFormat",
        "MvlInputStrStream",
        "MvlKeyHit",
        "MvlLoadMemBlock",
        "MvlLoadStream",
        "MvlMakeConsoleStream",
        "MvlMakeFStream",
        "MvlMakeStdStream",
        "MvlNextElementP",
        "MvlNodeStdPrint",
        "MvlOutputStrStream",
        "MvlPrintAddress",
        "MvlPrintApply",
        "MvlPrintChar",
        "MvlPrintInt",
        "MvlPrintNodeRef",
        "MvlPrintReadable",
        "MvlPrintReal",
        "MvlPrintString",
        "MvlPrintSymbol",
        "MvlPutBack",
        "MvlReadByte",
        "MvlReadInt",
        "MvlReadLine",
        "MvlReadTxtInt",
        "MvlReadTxtReal",
        "MvlSaveMemBlock",
        "MvlSaveStream",
        "MvlSeekStream",
        "MvlSetElementsCnt",
        "MvlSetFmtMode",
        "MvlSetFormatFill",
        "MvlSetFormatFlags",
        "MvlSetFormatPrecision",
        "MvlSetFormatWidth",
        "MvlSetMaxElements",
        "MvlSetStreamFormat",
        "MvlStreamDelete",
        "MvlTellStream",
        "MvlWriteByte",
        "MvlWriteInt",
        "MvlWriteString",
        "MvlCompletScanLine",
        "MvlDocScanner1",
        "MvlGetScanCharNumber",
        "MvlGetScanLineNumber",
        "MvlSChar",
        "MvlScanLine",
        "MvlScanner1",
        "MvlSetScanCharNumber",
        "MvlSetScanLineNumber",
        "HashPos",
        "MvlIntern1",
        "MvlInitMorvel",
        "MvlSymKeyword",
        "MvlSymbolTable",
        "MvlCInterfaceClosure",
    };
    for (const char* name : names) {
        // KvExistValue takes a non-const char*, hence the cast; the name is only read.
        EXPECT_TRUE(KvExistValue(const_cast<char*>(name))) << name;
        EXPECT_NE(detail::ValueAddress(name), 0u) << name;
    }
}

TEST(Streams, OpeningFiles) {
    kvtest::TempDir folder;
    const std::string path = folder / "f.txt";
    // Mode 4 alone, without an input or output bit, is rejected before the file is touched.
    EXPECT_EQ(ThrownMessage([&] { MvlMakeFStream(path.c_str(), 4); }),
              "Mode error opening " + path);
    // Input-only mode on a file that does not exist fails to open, with the path in the message.
    EXPECT_EQ(ThrownMessage([&] { MvlMakeFStream(path.c_str(), 1); }), "Error opening " + path);
    try {
        // Building the path with an empty last part names the folder itself; opening a folder must
        // throw KvExcepFileNotFound rather than the general open error.
        MvlMakeFStream(folder.operator/("").c_str(), 1);  // a folder
        ADD_FAILURE();
    } catch (const KvExcepFileNotFound&) {
    }
    // Each case starts from a file holding "old"; for example 1|2 writes "N" over the first byte,
    // giving "Nld", while 1|2|16 empties the file first and leaves "N".
    struct Case {
        std::int32_t mode;
        const char* write;
        const char* file;  // the file afterwards, starting from "old"
        bool in, out;
    } cases[] = {
        {2, "new", "new", false, true},
        {2 | 16, "new", "new", false, true},
        {2 | 4, "+", "old+", false, true},
        {4 | 1, "", "old", true, false},
        {1 | 2, "N", "Nld", true, true},
        {1 | 2 | 16, "N", "N", true, true},
        {2 | 8 | 1, "!", "old!", true, true},
        {1, "", "old", true, false},
        {2 | 32, "b\r\nc", "b\r\nc", false, true},  // text mode writes as it is too
        {2, "b\r\nc", "b\r\nc", false, true},
    };
    // The file is rewritten before every case so no case sees the writes of an earlier one.
    for (const Case& c : cases) {
        kvtest::WriteAll(path, "old");
        Stream s(MvlMakeFStream(path.c_str(), c.mode));
        // Every file stream opened by MvlMakeFStream owns its buffer, unlike the streams built
        // over a caller's objects.
        EXPECT_TRUE(s->IsFile && s->OwnsBuffer && !s->IsStrStream) << c.mode;
        EXPECT_EQ(s->HasInput, c.in) << c.mode;
        EXPECT_EQ(s->HasOutput, c.out) << c.mode;
        if (c.out) MvlWriteString(s.get(), c.write);
        // Closing flushes the buffered writes, so the file is read back only after this call.
        MvlCloseStream(s.get());
        EXPECT_EQ(kvtest::ReadAll(path), c.file) << c.mode;
    }
    // Output that could not be written does not pass for written.
    Stream full(MvlMakeFStream("/dev/full", 2));
    // The write itself does not throw: the bytes still sit in the buffer.
    MvlWriteString(full.get(), "lost");
    EXPECT_EQ(ThrownMessage([&] { MvlCloseStream(full.get()); }),
              "Error writing the file \"/dev/full\"");
    // A failed close still drops the buffer, leaving the stream closed.
    EXPECT_EQ(full->rdbuf(), nullptr);
}

TEST(Streams, TextModeDropsTheCRBeforeLF) {
    kvtest::TempDir folder;
    const std::string path = folder / "t.txt";
    // 4095 bytes put the CR at offset 4095, the last byte of a 4096-byte read, with its LF
    // arriving only in the next read.
    const std::string longLine = std::string(4095, 'x');
    struct Case {
        std::string file, text, binary;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n", "a\r\nb\r\n"},
        {"a\rb", "a\rb", "a\rb"},
        {"a\r", "a\r", "a\r"},
        {"\r\r\n\r", "\r\n\r", "\r\r\n\r"},
        // The CR is the last byte of one read, its LF the first of the next.
        {longLine + "\r\nz", longLine + "\nz", longLine + "\r\nz"},
    };
    // Each file is read twice, as text (mode 1) and as binary (1|32), to show that only text mode
    // translates.
    for (const Case& c : cases) {
        kvtest::WriteAll(path, c.file);
        Stream text(MvlMakeFStream(path.c_str(), 1));
        EXPECT_EQ(ReadAll(text.get()), c.text);
        Stream binary(MvlMakeFStream(path.c_str(), 1 | 32));
        EXPECT_EQ(ReadAll(binary.get()), c.binary);
    }
    // Positions count the file's bytes.
    kvtest::WriteAll(path, "a\r\nb\r\nc");
    Stream s(MvlMakeFStream(path.c_str(), 1));
    // In "a\r\nb\r\nc", reading 'a' leaves the position at 1; the next read consumes CR and LF
    // together and returns '\n', leaving it at 3.
    EXPECT_EQ(MvlReadByte(s.get()), 'a');
    EXPECT_EQ(MvlReadByte(s.get()), '\n');
    // A zero seek from the current position (origin 1) must land on byte 3, so the next byte is
    // 'b'.
    MvlSeekStream(s.get(), 0, 1);
    EXPECT_EQ(MvlReadByte(s.get()), 'b');
    // After 'b' the position is 4; minus 2 gives byte 2, the LF alone, which reads as '\n' with
    // nothing dropped.
    MvlSeekStream(s.get(), -2, 1);  // the LF of the first line
    EXPECT_EQ(MvlReadByte(s.get()), '\n');
    // Origin 2 counts from the end: 7 bytes minus 2 is byte 5, a CR that is read together with the
    // LF after it.
    MvlSeekStream(s.get(), -2, 2);  // the CR of the second line, which goes with its LF
    EXPECT_EQ(MvlReadByte(s.get()), '\n');
    // Tell reports file bytes, 7 here, not the six characters read so far.
    EXPECT_EQ(MvlTellStream(s.get()), 7);
    EXPECT_EQ(MvlReadByte(s.get()), -1);
    EXPECT_EQ(MvlEOF(s.get()), 1);
    // Seeking clears the end-of-file state: byte 1 is the CR before an LF, so it reads as '\n'
    // once more.
    MvlSeekStream(s.get(), 1, 0);  // reads again after the end of the file
    EXPECT_EQ(MvlReadByte(s.get()), '\n');
}

TEST(Streams, ReadingAndWritingOneFile) {
    kvtest::TempDir folder;
    const std::string path = folder / "rw.bin";
    kvtest::WriteAll(path, "abcdef");
    // Binary read-write mode: reads and writes share one position, with no CR translation.
    Stream s(MvlMakeFStream(path.c_str(), 1 | 2 | 32));
    EXPECT_EQ(MvlReadByte(s.get()), 'a');
    EXPECT_EQ(MvlReadByte(s.get()), 'b');
    // After two reads the position is 2, so "XY" replaces "cd" and the next read returns 'e'.
    MvlWriteString(s.get(), "XY");
    EXPECT_EQ(MvlReadByte(s.get()), 'e');
    MvlSeekStream(s.get(), 0, 0);
    EXPECT_EQ(ReadAll(s.get()), "abXYef");
    EXPECT_EQ(MvlTellStream(s.get()), 6);
    // The int is written at the end as the bytes 01 02 03 04 in that order, as the final file
    // content shows.
    MvlWriteInt(s.get(), 0x04030201);
    // Seeking back four bytes from the end lands on the int just written, so the written bytes
    // must reach the file before the read.
    MvlSeekStream(s.get(), -4, 2);
    EXPECT_EQ(MvlReadInt(s.get()), 0x04030201);
    EXPECT_EQ(MvlGCount(s.get()), 4);
    // A read at the end yields 0 rather than bytes left over from the earlier read of the int.
    EXPECT_EQ(MvlReadInt(s.get()), 0);  // nothing left: no stale bytes
    EXPECT_EQ(MvlEOF(s.get()), 1);
    MvlCloseStream(s.get());
    EXPECT_EQ(kvtest::ReadAll(path), std::string("abXYef\x01\x02\x03\x04"));
}

// A source that holds one character at a time, so it cannot take back more than one.
class OneCharacterSource : public std::streambuf {
public:
    explicit OneCharacterSource(std::string text) : m_Text(std::move(text)) {}

protected:
    // The get area spans only m_Char, so the buffer itself can take back at most one character;
    // the 256-character put-back test needs MvlPutBack to keep the rest elsewhere.
    int_type underflow() override {
        if (m_At == m_Text.size()) return traits_type::eof();
        m_Char = m_Text[m_At++];
        // Each call replaces the single character, so earlier characters are gone from the buffer
        // once it moves on.
        setg(&m_Char, &m_Char, &m_Char + 1);
        return traits_type::to_int_type(m_Char);
    }

private:
    std::string m_Text;
    std::size_t m_At = 0;
    char m_Char = 0;
};

// The text is 9000 characters cycling through 90 printable ones from '!', long enough to cross the
// first 4096-byte read of a file.
TEST(Streams, TwoHundredFiftySixCharactersGoBackIntoEveryInput) {
    kvtest::TempDir folder;
    std::string text;
    for (int k = 0; k < 9000; ++k) text += char('!' + k % 90);
    const std::string path = folder / "long.txt";
    kvtest::WriteAll(path, text);
    OneCharacterSource source(text);
    // Standard input is bound to the one-character source so the "standard input" case is the one
    // whose buffer cannot take back more than one character.
    MvlStdInput.rdbuf(&source);
    struct Case {
        const char* kind;
        Stream stream;
    } cases[] = {
        {"file", Stream(MvlMakeFStream(path.c_str(), 1 | 32))},
        {"text file", Stream(MvlMakeFStream(path.c_str(), 1))},
        {"string", Stream(MvlInputStrStream(text.c_str()))},
        {"standard input", Stream(MvlMakeStdStream(0))},
    };
    for (Case& c : cases) {
        MvlCStream* s = c.stream.get();
        // Across the end of the first read of a file (4096 bytes).
        for (int k = 0; k < 4100; ++k) ASSERT_EQ(MvlReadByte(s), text[k]) << c.kind;
        // Putting back from 4099 down to 3844 (4100 - 256) in reverse makes text[3844] the next
        // character read.
        for (int k = 4099; k >= 4100 - 256; --k) MvlPutBack(s, text[k]);
        // 256 put-backs must leave the stream good on every kind of input, including the
        // one-character source.
        EXPECT_TRUE(s->good()) << c.kind;
        for (int k = 4100 - 256; k < 4200; ++k) ASSERT_EQ(MvlReadByte(s), text[k]) << c.kind;
    }
    // The standard stream is deleted before MvlStdInput is unbound, so no stream is left over the
    // local source after the test.
    cases[3].stream.reset();
    MvlStdInput.rdbuf(nullptr);
}

TEST(Streams, StringStreams) {
    Stream out(MvlOutputStrStream());
    EXPECT_TRUE(out->HasOutput && out->IsStrStream && out->OwnsBuffer && !out->HasInput);
    // A new output string stream yields an empty string, not an error.
    EXPECT_EQ(TakenStream(MvlGetStrStreamString(out.get())), "");
    MvlWriteString(out.get(), "ab");
    // Getting the string copies it without emptying the stream: the same text comes back twice,
    // and later writes append to it.
    EXPECT_EQ(TakenStream(MvlGetStrStreamString(out.get())), "ab");
    EXPECT_EQ(TakenStream(MvlGetStrStreamString(out.get())), "ab");
    MvlWriteByte(out.get(), 'c');
    EXPECT_EQ(TakenStream(MvlGetStrStreamString(out.get())), "abc");

    Stream empty(MvlInputStrStream(""));
    // End of file is reported only after a read has hit the end, not for an empty string that has
    // not been read yet.
    EXPECT_EQ(MvlEOF(empty.get()), 0);
    EXPECT_EQ(MvlReadByte(empty.get()), -1);
    EXPECT_EQ(MvlEOF(empty.get()), 1);

    Stream in(MvlInputStrStream("12 -3.5e1 x\nline\n\nlast"));
    EXPECT_EQ(TakenStream(MvlGetStrStreamString(in.get())), "12 -3.5e1 x\nline\n\nlast");
    // The text readers skip leading blanks: "12" then " -3.5e1" gives 12 and -35.0.
    EXPECT_EQ(MvlReadTxtInt(in.get()), 12);
    EXPECT_EQ(MvlReadTxtReal(in.get()), -35.0);
    // On "x" both text readers throw, leaving the stream in a failed state.
    EXPECT_EQ(ThrownMessage([&] { MvlReadTxtInt(in.get()); }), "MvlReadTxtInt: no int in input");
    EXPECT_EQ(ThrownMessage([&] { MvlReadTxtReal(in.get()); }), "MvlReadTxtReal: no real in input");
    // The failure must be cleared before reading lines; the script system is needed because
    // MvlReadLine returns string nodes.
    in->clear();
    TestScriptSystem system;
    EXPECT_EQ(Text(MvlReadLine(in.get(), '\n')), "x");  // the failed read took the blank
    // The delimiter need not be a newline: reading "line" up to 'n' gives "li" and consumes the
    // 'n', so the next read returns "e".
    EXPECT_EQ(Text(MvlReadLine(in.get(), 'n')), "li");
    EXPECT_EQ(Text(MvlReadLine(in.get(), '\n')), "e");
    // An empty line between two newlines yields an empty string, not end of file.
    EXPECT_EQ(Text(MvlReadLine(in.get(), '\n')), "");
    EXPECT_EQ(Text(MvlReadLine(in.get(), '\n')), "last");  // no delimiter: the end of the file
    // Only a read that starts at the end returns FNDEOFChar.
    EXPECT_EQ(MvlReadLine(in.get(), '\n'), FNDEOFChar);

    // A stream with no buffer is not a string stream, so asking it for its string throws.
    Stream file(new MvlCStream);
    EXPECT_EQ(ThrownMessage([&] { MvlGetStrStreamString(file.get()); }),
              "No string stream to get string");
}

// Readable mode quotes strings and characters and escapes controls, quotes and backslashes; a byte
// above 0x7F such as 0xE9 passes through unchanged, and plain mode writes everything as it is.
TEST(Streams, Printing) {
    struct Case {
        bool readable;
        std::function<void(MvlCStream*)> print;
        std::string printed;
    } cases[] = {
        {true, [](MvlCStream* s) { MvlPrintString(s, "\t\x01"); }, "\"\\t\\x01\""},
        {true, [](MvlCStream* s) { MvlPrintString(s, "\a\b\v\f\r\n\"\\'\xE9"); },
         "\"\\a\\b\\v\\f\\r\\n\\\"\\\\'\xE9\""},
        {false, [](MvlCStream* s) { MvlPrintString(s, "\t\x01\""); }, "\t\x01\""},
        {true, [](MvlCStream* s) { MvlPrintChar(s, '\\'); }, "'\\\\'"},
        {true, [](MvlCStream* s) { MvlPrintChar(s, '\''); }, "'\\''"},
        {true, [](MvlCStream* s) { MvlPrintChar(s, '"'); }, "'\\\"'"},
        {true, [](MvlCStream* s) { MvlPrintChar(s, '\t'); }, "'\\t'"},
        {true, [](MvlCStream* s) { MvlPrintChar(s, 7); }, "'\a'"},  // no \a for characters
        {false, [](MvlCStream* s) { MvlPrintChar(s, '\\'); }, "\\"},
        {true, [](MvlCStream* s) { MvlPrintChar(s, 0x4E4C); }, "<SCHAR:NEWLINE>"},
        {false, [](MvlCStream* s) { MvlPrintChar(s, 0x4E4C); }, "<SCHAR:NEWLINE>"},
        {false, [](MvlCStream* s) { MvlPrintChar(s, 0x454F); }, "<SCHAR:EOF>"},
        {true, [](MvlCStream* s) { MvlPrintInt(s, 255); }, "255"},
        {false, [](MvlCStream* s) { MvlPrintReal(s, 2.0); }, "2"},
        {true, [](MvlCStream* s) { MvlPrintReal(s, 2.0); }, "2.00000"},
        {false,
         [](MvlCStream* s) {
             // Bit 11 (0x0800) maps to hex and bit 3 (0x0008) to showbase; the previous flags,
             // 0x0201, are bit 0 skipws and bit 9 dec.
             EXPECT_EQ(MvlSetFormatFlags(s, 0x0808), 0x0201u);  // skipws | dec before
             EXPECT_EQ(MvlGetFormatFlags(s), 0x0808u);
             MvlPrintInt(s, 255);
         },
         "0xff"},
        {true,
         [](MvlCStream* s) {
             // Only hex is set here, yet readable printing of the int adds showbase to the
             // stream's flags.
             MvlSetFormatFlags(s, 0x0800);
             MvlPrintInt(s, 255);  // readable: the base is shown, and stays so
             EXPECT_EQ(MvlGetFormatFlags(s), 0x0808u);
         },
         "0xff"},
        {false,
         [](MvlCStream* s) {
             // Each setter returns the previous value: width 0, fill ' ', precision 6.
             EXPECT_EQ(MvlSetFormatWidth(s, 6), 0);
             EXPECT_EQ(MvlSetFormatFill(s, '*'), ' ');
             EXPECT_EQ(MvlSetFormatPrecision(s, 3), 6);
             EXPECT_EQ(MvlGetFormatWidth(s), 6);
             EXPECT_EQ(MvlGetFormatFill(s), '*');
             EXPECT_EQ(MvlGetFormatPrecision(s), 3);
             // Precision 3 gives three significant digits, "3.14", padded on the left with '*' to
             // width 6: "**3.14".
             MvlPrintReal(s, 3.14159);
         },
         "**3.14"},
        {false, [](MvlCStream* s) { MvlPrintAddress(s, 0x1234); }, "0x1234"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printed(c.readable, c.print), c.printed) << c.printed;

    TestScriptSystem system;
    const FNDCell node = FNDString("x");
    // Word 1 of the string node is the address of its text; MvlPrintNodeRef must print that
    // address as an ostream prints a void pointer.
    const std::uint32_t text = FNDWord(node)[1];
    std::ostringstream address;
    address << reinterpret_cast<const void*>(std::uintptr_t(text));
    EXPECT_EQ(Printed(false, [&](MvlCStream* s) { MvlPrintNodeRef(s, node); }), address.str());
}

TEST(Streams, FormatFlagsTranslateBothWays) {
    // Bit k of the 16-bit script flags stands for here[k], in this order.
    const std::ios::fmtflags here[] = {
        std::ios::skipws,     std::ios::unitbuf, std::ios::uppercase, std::ios::showbase,
        std::ios::showpoint,  std::ios::showpos, std::ios::left,      std::ios::right,
        std::ios::internal,   std::ios::dec,     std::ios::oct,       std::ios::hex,
        std::ios::scientific, std::ios::fixed,   std::ios::boolalpha};
    Stream s(new MvlCStream);
    for (int k = 0; k < 15; ++k) {
        // Setting a single bit replaces all flags, so each loop step must leave exactly one ios
        // flag set.
        MvlSetFormatFlags(s.get(), std::uint16_t(1u << k));
        EXPECT_EQ(s->flags(), here[k]) << k;
        EXPECT_EQ(MvlGetFormatFlags(s.get()), 1u << k) << k;
    }
    // Bit 15 has no ios flag: the setter returns the previous flags, boolalpha from the loop's
    // last step, and the stream is left with none.
    EXPECT_EQ(MvlSetFormatFlags(s.get(), 0x8000), 0x4000u);  // the unknown bit is dropped
    EXPECT_EQ(MvlGetFormatFlags(s.get()), 0u);
}

TEST(Streams, LimitedPrintingModeAndFormatObjects) {
    Stream s(MvlOutputStrStream());
    // The limit of 2 lets MvlNextElementP answer 1 three times and then 0, with the count stopping
    // at 3.
    EXPECT_EQ(MvlSetMaxElements(s.get(), 2), 2);
    std::vector<std::int32_t> answers;
    for (int k = 0; k < 4; ++k) answers.push_back(MvlNextElementP(s.get()));
    EXPECT_EQ(answers, (std::vector<std::int32_t>{1, 1, 1, 0}));
    EXPECT_EQ(MvlGetElementsCnt(s.get()), 3);
    MvlSetElementsCnt(s.get(), 0);
    // Resetting the count allows elements again under the same limit.
    EXPECT_EQ(MvlNextElementP(s.get()), 1);
    MvlSetMaxElements(s.get(), 0);
    // A limit of 0 never stops printing.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(MvlNextElementP(s.get()), 1);

    // Mode and flags set here must travel to another stream through the format object.
    MvlSetFmtMode(s.get(), 7);
    MvlSetFormatFlags(s.get(), 0x0400);
    std::ostream* format = MvlGetStreamFormat(s.get());
    // The format object is an ostream allocated in the low arena and freed only by
    // MvlDelStreamFormat.
    EXPECT_TRUE(KvLowArenaP(format));
    Stream other(MvlOutputStrStream());
    MvlSetStreamFormat(other.get(), format);
    EXPECT_EQ(MvlGetFmtMode(other.get()), 7);
    EXPECT_EQ(MvlGetFormatFlags(other.get()), 0x0400u);
    MvlDelStreamFormat(format);
    // A null format is accepted and ignored.
    MvlDelStreamFormat(nullptr);

    // A closed stream keeps its mode and counters; everything that needs a side fails.
    MvlSetMaxElements(s.get(), 9);
    MvlCloseStream(s.get());
    // Closing clears all side and kind flags and drops the buffer, so every later call that needs
    // a side throws.
    EXPECT_FALSE(s->HasInput || s->HasOutput || s->IsFile || s->IsStrStream || s->OwnsBuffer);
    EXPECT_EQ(s->rdbuf(), nullptr);
    EXPECT_EQ(MvlGetFmtMode(s.get()), 7);
    EXPECT_EQ(MvlGetMaxElements(s.get()), 9);
    EXPECT_EQ(ThrownMessage([&] { MvlFlush(s.get()); }), "No output stream");
    // Getting a format needs an output side, so it fails like MvlFlush.
    EXPECT_EQ(ThrownMessage([&] { MvlGetStreamFormat(s.get()); }), "No output stream");
    EXPECT_EQ(ThrownMessage([&] { MvlReadByte(s.get()); }), "No input stream");
    EXPECT_EQ(ThrownMessage([&] { MvlSeekStream(s.get(), 0, 0); }), "Seek error");
    EXPECT_EQ(ThrownMessage([&] { MvlGetStrStreamString(s.get()); }),
              "No string stream to get string");
    // A second close finds nothing to release and must not throw.
    MvlCloseStream(s.get());  // closing again changes nothing
}

TEST(Streams, StandardStreams) {
    std::ostringstream out, error;
    std::istringstream in("in");
    // The global standard streams are bound to local string streams so their output can be
    // checked.
    MvlStdOutput.rdbuf(out.rdbuf());
    MvlStdError.rdbuf(error.rdbuf());
    MvlStdInput.rdbuf(in.rdbuf());
    {
        // 0 is input, 1 output, 2 error; each shares the global stream's buffer without owning it.
        Stream s0(MvlMakeStdStream(0)), s1(MvlMakeStdStream(1)), s2(MvlMakeStdStream(2));
        EXPECT_TRUE(s0->HasInput && !s0->HasOutput && !s0->OwnsBuffer);
        EXPECT_TRUE(!s1->HasInput && s1->HasOutput && !s1->OwnsBuffer);
        EXPECT_EQ(s1->rdbuf(), out.rdbuf());
        EXPECT_EQ(s2->rdbuf(), error.rdbuf());
        MvlWriteString(s1.get(), "to out");
        MvlWriteString(s2.get(), "to error");
        EXPECT_EQ(ReadAll(s0.get()), "in");
    }
    // The writes survive deleting the streams, since the buffers belong to the local string
    // streams.
    EXPECT_EQ(out.str(), "to out");
    EXPECT_EQ(error.str(), "to error");
    for (std::int32_t n : {-1, 3}) {
        // Only 0 to 2 are valid; -1 and 3 throw the same message.
        EXPECT_EQ(ThrownMessage([&] { MvlMakeStdStream(n); }), "MakeStdStream out of range");
    }
    // The globals are unbound before the local string streams they point into go out of scope.
    MvlStdOutput.rdbuf(nullptr);
    MvlStdError.rdbuf(nullptr);
    MvlStdInput.rdbuf(nullptr);
}

// A display server on the caller's thread that answers console requests.
class ConsoleServer : public KvRequestSink {
public:
    // The server registers itself on construction and unregisters in its destructor, so it serves
    // only while in scope.
    ConsoleServer() { KvConnectIOWinServer(this); }
    ~ConsoleServer() override { KvConnectIOWinServer(nullptr); }
    // Replies go back as a message posted to the calling thread, carrying the answer in the
    // WPARAM.
    LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) override {
        std::uint32_t thread = KvGetCurrentThreadId();
        WPARAM reply = 0;
        // Only an open with wParam 0 is answered, with 7, after recording the request's name and
        // title.
        if (message == KV_MSG_CONSOLE_OPEN && wParam == 0) {
            const auto& open = *reinterpret_cast<const KvDisplayOpenRequest*>(lParam);
            opened = std::string(open.name) + "|" + open.title;
            reply = 7;
        } else if (message == KV_MSG_CONSOLE_WRITE) {
            // The write request hands over a new[] buffer, which the server appends and deletes;
            // no reply is posted for writes.
            char* text = reinterpret_cast<char*>(lParam);
            written += text;
            delete[] text;
            return 1;
        } else if (message == KV_MSG_CONSOLE_READ) {
            // A read is answered with a new[] copy of "line\n", whose address is posted as the
            // reply.
            reply = reinterpret_cast<WPARAM>(std::strcpy(new char[6], "line\n"));
        } else if (message == KV_MSG_CONSOLE_KEYHIT) {
            reply = 1;
        } else if (message == KV_MSG_CONSOLE_GETKEY) {
            reply = 'k';
        } else {
            // Any other message is accepted without a reply.
            return 1;
        }
        KvPostThreadMessage(thread, message, reply, 0);
        return 1;
    }
    void Post(unsigned, WPARAM, LPARAM) override {}

    std::string opened, written;
};

TEST(Streams, ConsolesAndTheKeysOfTheRunningInterpreter) {
    // With no start record, MvlKeyHit throws.
    MvlStartRecord = nullptr;
    EXPECT_EQ(ThrownMessage([] { MvlKeyHit(); }), "MvlKeyHit: this interpreter has no console");
    // A start record whose first member is null still counts as having no console.
    KvInterpreterStartRecord consoleHost{nullptr, nullptr, nullptr, nullptr};
    MvlStartRecord = &consoleHost;
    EXPECT_EQ(ThrownMessage([] { MvlGetKey(); }), "MvlGetKey: this interpreter has no console");

    ConsoleServer server;
    Stream s(MvlMakeConsoleStream("Title"));
    // The title is used both as the console's name and as its title.
    EXPECT_EQ(server.opened, "Title|Title");
    EXPECT_TRUE(s->HasInput && s->HasOutput && s->OwnsBuffer && !s->IsFile);
    MvlWriteString(s.get(), "hello");
    // The read first sends the pending "hello" to the server and then gets "line\n", so its first
    // byte is 'l'.
    EXPECT_EQ(MvlReadByte(s.get()), 'l');  // output goes out before a read
    EXPECT_EQ(server.written, "hello");
    // The running interpreter's console is the stream's buffer, so the key natives read from the
    // line already buffered there.
    KvInterpreterStartRecord desk{static_cast<KvConsole*>(s->rdbuf()), nullptr, nullptr, nullptr};
    MvlStartRecord = &desk;
    EXPECT_TRUE(MvlKeyHit());  // the rest of the line waits
    // 'i' is the next byte of the buffered "line\n", not the server's 'k'.
    EXPECT_EQ(MvlGetKey(), std::uint32_t('i'));
    // The console stream is deleted while the server is still registered, before the start record
    // is cleared.
    s.reset();
    MvlStartRecord = nullptr;
}

TEST(Streams, MemoryBlocksSavedAndLoaded) {
    // CountedBlockSize may be larger than the 5 bytes asked for; the saved form is a 4-byte count
    // followed by that many bytes.
    void* block = KvLowMAlloc(5);
    std::memcpy(block, "12345", 5);
    const std::size_t size = detail::CountedBlockSize(block);
    std::ostringstream out;
    {
        detail::LowStream<std::ostream> low(out);
        // The LowStream wrapper is closed at the end of its scope, before out.str() is read.
        MvlSaveMemBlock(low.get(), block);
    }
    const std::string saved = out.str();
    // The 5 data bytes follow the 4-byte count directly.
    ASSERT_EQ(saved.size(), 4 + size);
    EXPECT_EQ(saved.substr(4, 5), "12345");
    KvFree(block);

    struct Case {
        std::string bytes;
        // Three bytes are too few for the count; a count of 6 or 2147483647 bytes with only 5
        // following must throw with the count in the message, and the count bytes are read low
        // byte first.
        const char* thrown;  // null: loads
    } cases[] = {
        {saved, nullptr},
        {std::string("\x05\0\0", 3), "Memory block size missing"},
        {std::string("\x06\0\0\0", 4) + "12345", "Memory block of 6 bytes runs past the end"},
        {std::string("\xFF\xFF\xFF\x7F", 4) + "12345",
         "Memory block of 2147483647 bytes runs past the end"},
    };
    for (const Case& c : cases) {
        std::istringstream in(c.bytes);
        detail::LowStream<std::istream> low(in);
        if (c.thrown == nullptr) {
            char* loaded = static_cast<char*>(MvlLoadMemBlock(low.get()));
            EXPECT_EQ(std::string(loaded, 5), "12345");
            // The loaded block is at least as large as the saved one and must be freed with
            // KvFree.
            EXPECT_GE(detail::CountedBlockSize(loaded), size);
            KvFree(loaded);
        } else {
            EXPECT_EQ(ThrownMessage([&] { MvlLoadMemBlock(low.get()); }), c.thrown);
        }
    }
}

// Script streams as script nodes: printed, deleted by the collector, saved and read in dumps,
// and natives called by name from guest code.
TEST(Streams, AsScriptNodes) {
    kvtest::TempDir folder;
    TestScriptSystem system;
    const std::string path = folder / "gc.txt";
    // A file stream for writing whose text stays in its buffer until the stream is closed or
    // deleted.
    MvlCStream* s = MvlMakeFStream(path.c_str(), 2);
    MvlWriteString(s, "written before the collection");
    FNDCell node;
    FNDAlloc(&node, 2);
    FNDWord(node)[0] = MvlScriptTags.Stream;
    // The node holds the stream's address as a 32-bit word in word 1, with the Stream tag in word
    // 0.
    FNDWord(node)[1] = FNDAddress(s);
    std::ostringstream printed;
    FNDPrintCell(printed, node);
    std::ostringstream expected;
    // The stream type's printer shows the type name and the stream's address.
    expected << "<System$Stream:" << static_cast<const void*>(s) << ">";
    EXPECT_EQ(printed.str(), expected.str());
    // Nothing has reached the file yet; the write is still buffered.
    EXPECT_EQ(kvtest::ReadAll(path), "");
    // The node is held only in an unprotected local, so the collection frees it and runs the
    // type's delete routine, which flushes and closes the file.
    FNDGC();  // the node is dead: its stream is deleted, its file closed
    EXPECT_EQ(kvtest::ReadAll(path), "written before the collection");

    // Through the engine: the stream word and a 16-bit argument in a 32-bit word.
    Stream t(MvlOutputStrStream());
    // Natives are called through the engine by address with 32-bit arguments: the stream word,
    // then a value whose upper 16 bits are ignored.
    MvlEngine& engine = MvlTheEngine();
    EXPECT_EQ(
        engine.Call(detail::ValueAddress("MvlSetFormatFlags"), {FNDAddress(t.get()), 0xABCD0808u}),
        0x0201u);
    // 0x0808 set showbase and hex, so 255 prints as "0xff".
    engine.Call(detail::ValueAddress("MvlPrintInt"), {FNDAddress(t.get()), 255});
    // The returned string is a 32-bit address widened back to a pointer, then taken and freed.
    EXPECT_EQ(TakenStream(reinterpret_cast<char*>(std::uintptr_t(engine.Call(
                  detail::ValueAddress("MvlGetStrStreamString"), {FNDAddress(t.get())})))),
              "0xff");
}

TEST(Streams, BlocksAndStreamsInADump) {
    kvtest::TempDir folder;
    const std::string path = folder / "blocks.mvd";
    std::ostringstream console;
    // FND output is captured while the dump is built and read, and reset once the dump is loaded.
    FNDSetOutput(&console);
    MvlCStream* written = MvlOutputStrStream();
    {
        TestDumpBuilder b;
        // The block type saves and loads its external data with the memory-block natives and
        // deletes it with FNDDelString.
        b.Type("StreamTest$Block", 0, 1, "ExtData:FNDDelString", "ExtData:MvlSaveMemBlock",
               "MvlLoadMemBlock");
        b.Type("System$Stream", 0, 1, "ExtData:MvlStreamDelete", "ExtData:MvlSaveStream",
               "MvlLoadStream", "Node:MvlCStdPrint");
        char* block = static_cast<char*>(KvLowMAlloc(3));
        std::memcpy(block, "xyz", 3);
        // The dump's start is a vector of a block node and a stream node, each with its external
        // data in word 1.
        b.Write(path, b.Vector({b.Node("StreamTest$Block", {FNDAddress(block)}),
                                b.Node("System$Stream", {FNDAddress(written)})}));
    }
    // The heap is reset before reading, so the loaded nodes cannot share anything with those built
    // for the dump.
    FNDInit();
    const FNDCell start = FNDReadDump(path.c_str());
    FNDSetOutput(nullptr);
    // Words 2 and 3 of the loaded vector are its two elements, after the tag and the count.
    const char* block =
        reinterpret_cast<const char*>(std::uintptr_t(FNDWord(FNDWord(start)[2])[1]));
    EXPECT_EQ(std::string(block, 3), "xyz");
    auto* loaded = reinterpret_cast<MvlCStream*>(std::uintptr_t(FNDWord(FNDWord(start)[3])[1]));
    // Loading builds a new stream in the low arena instead of reusing the saved one.
    EXPECT_NE(loaded, written);
    EXPECT_TRUE(KvLowArenaP(loaded));
    EXPECT_EQ(loaded->rdbuf(), nullptr);  // a loaded stream is closed
    EXPECT_EQ(ThrownMessage([&] { MvlReadByte(loaded); }), "No input stream");
    // The saved stream was referenced only by the built dump, so the test deletes it.
    delete written;
    // Every descriptor's TypeInfo is set back to FNDUnboundCell, the value these tests pass to
    // FNDInsertND.
    for (FNDDescriptor* d = FNDFirstDescriptor(); d != nullptr; d = d->Next) {
        d->TypeInfo = FNDUnboundCell;
    }
}

TEST(Streams, PrintersOfScriptNodes) {
    TestScriptSystem system;
    // The box handler records every reported message; the symbol cases must report none, and the
    // broken list exactly one.
    KvRecordingBoxHandler boxes;
    auto printed = [](FNDCell cell) {
        std::ostringstream out;
        FNDPrintCell(out, cell);
        return out.str();
    };
    auto address = [](std::uint32_t a) {
        std::ostringstream out;
        out << reinterpret_cast<const void*>(std::uintptr_t(a));
        return out.str();
    };
    // Type information: word 1 the name, bit 0x400 of word 3 prints the cells.
    FNDInsertND("PrintTest$Pair", 2, 1, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                "Node:MvlNodeStdPrint");
    FNDInsertND("PrintTest$Row", -1, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                "Node:MvlNodeStdPrint");
    FNDDescriptor* pair = FNDGetDescriptor("PrintTest$Pair");
    FNDDescriptor* row = FNDGetDescriptor("PrintTest$Row");
    FNDCell node;
    // A pair node: tag, fixnum 1, character 'c', and a raw 77 in word 3 that does not appear when
    // the cells are printed.
    FNDAlloc(&node, 4);
    FNDCell* w = FNDWord(node);
    w[0] = pair->Tag();
    w[1] = FNDFixnum(1);
    w[2] = FNDChar('c');
    w[3] = 77;
    // Without type information the printer falls back to the descriptor's name and the node's
    // address.
    EXPECT_EQ(printed(node), "<PrintTest$Pair:" + address(node) + ">");  // no information yet
    FNDCell info;
    FNDAlloc(&info, 4);
    FNDWord(info)[0] = MvlScriptTags.TypeInf;
    FNDWord(info)[1] = FNDString("Pair");
    FNDWord(info)[2] = FNDNil;
    // Flags fixnum 0: the name from the type information replaces the type name, but the cells are
    // not printed.
    FNDWord(info)[3] = FNDFixnum(0);
    pair->TypeInfo = info;
    row->TypeInfo = info;
    EXPECT_EQ(printed(node), "<Pair:" + address(node) + ">");
    FNDWord(info)[3] = FNDFixnum(0x100);  // the cell 0x401: bit 0x400 set
    EXPECT_EQ(printed(node), "Pair(1,c)");
    FNDCell cells;
    // A row node: word 1 counts the words after it, here the nested pair and -4, and both are
    // printed, the pair recursively.
    FNDAlloc(&cells, 4);
    FNDWord(cells)[0] = row->Tag();
    FNDWord(cells)[1] = FNDFixnum(2);
    FNDWord(cells)[2] = node;
    FNDWord(cells)[3] = FNDFixnum(-4);
    EXPECT_EQ(printed(cells), "Pair(Pair(1,c),-4)");
    // Both descriptors share one info node, so both are reset together.
    pair->TypeInfo = row->TypeInfo = FNDUnboundCell;

    // Documentation comments: <name:text address>.
    const FNDCell doc = FNDDocComment("doc");
    // A documentation comment prints the address held in its word 1, not the node's own address.
    EXPECT_EQ(printed(doc), "<System$DocComment:" + address(FNDWord(doc)[1]) + ">");

    // Applications: function(arguments).
    const FNDCell f = MvlIntern1("f");
    FNDCell apply;
    FNDAlloc(&apply, 5);
    FNDWord(apply)[0] = MvlScriptTags.Apply;
    // Word 1 counts the function and its arguments: 3 covers f, 1 and "s"; 1 covers only f and
    // prints "f()".
    FNDWord(apply)[1] = FNDFixnum(3);
    FNDWord(apply)[2] = f;
    FNDWord(apply)[3] = FNDFixnum(1);
    FNDWord(apply)[4] = FNDString("s");
    EXPECT_EQ(printed(apply), "f(1,s)");
    FNDWord(apply)[1] = FNDFixnum(1);
    EXPECT_EQ(printed(apply), "f()");

    // Symbols: a backslash before keywords, in either property list, either record type.
    MvlSymKeyword = MvlIntern1("keyword");
    const FNDCell other = MvlIntern1("other");
    struct Case {
        const char* name;
        bool package;
        int list;
        FNDCell key;
        const char* printed;
    } cases[] = {
        {"if", false, 2, MvlSymKeyword, "\\if"},
        {"then", true, 2, MvlSymKeyword, "\\then"},
        {"else", false, 3, MvlSymKeyword, "\\else"},
        {"Plain", true, 3, other, "Plain"},
    };
    for (const Case& c : cases) {
        const FNDCell symbol = MvlIntern1(c.name);
        // Records with another key are added before and after the keyword record, so the printer
        // must walk past non-keyword records in either list and of either record type.
        TestScriptSystem::AddProperty(symbol, other, false, 2);
        TestScriptSystem::AddProperty(symbol, c.key, c.package, c.list);
        TestScriptSystem::AddProperty(symbol, other, true, c.list);
        EXPECT_EQ(printed(symbol), c.printed);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
    // A record of another type breaks the list: reported, and the list is not followed.
    const FNDCell broken = MvlIntern1("broken");
    // Word 3 of the symbol, its second property list, is replaced by a cons, a record of neither
    // property type.
    FNDWord(broken)[3] = FNDCons(MvlSymKeyword, FNDNil);
    // The printer stops at the bad record, prints the bare name, and reports exactly one box
    // mentioning "morvel".
    EXPECT_EQ(printed(broken), "broken");
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("morvel"), std::string::npos);
}

}  // namespace
