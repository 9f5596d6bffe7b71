// The machine's natives on texts, references, reals and processes.
//
// Texts are NUL-terminated byte strings; a native that makes one returns a new counted block of
// the low arena (`KvLowMAlloc`, its length plus one), owned by the receiver (normally a string
// node, whose delete function frees it). Characters are bytes passed as plain integers, indices
// plain 32-bit integers counted from 0. Streams are stream words (runtime/stream_word.h).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

char* FNDStrCat(const char* a, const char* b);
char* FNDStrCatChar(const char* a, std::int32_t c);
char* FNDCharCatStr(std::int32_t c, const char* s);
char* FNDCharToStr(std::int32_t c);
char* FNDStrCpy(const char* s);
// 0 when equal ignoring the case of a..z, else the signed difference at the first difference.
std::int32_t FNDStrCmpNoCase(const char* a, const char* b);
std::int32_t FNDStrGetChar(const char* s, std::int32_t i);
std::int32_t FNDStrSetChar(std::int32_t c, char* s, std::int32_t i);
std::int32_t FNDUnsafeStrGetChar(const char* s, std::int32_t i);
std::int32_t FNDUnsafeStrSetChar(std::int32_t c, char* s, std::int32_t i);
// The bytes from `from` up to, not including, `to`.
char* FNDStrSubString(const char* s, std::int32_t from, std::int32_t to);

// Save and load functions of the string and reference types (dump files).
void FNDSaveString(std::ostream* stream, const char* text);
char* FNDLoadString(std::istream* stream);
void FNDSaveReference(std::ostream* stream, std::uint32_t address);
std::uint32_t FNDLoadReference(std::istream* stream);

// Truncation toward zero; NaN and values outside the 32-bit range give INT32_MIN.
std::int32_t FNDRealToInteger(double value);

// Processes (process.cpp). The command line is split into arguments by the command-line rules
// and run without a shell.
std::int32_t FNDSystem(const char* commandLine, std::int32_t wait);
std::int32_t FNDSystemEx(const char* commandLine, const char* inputFile, const char* outputFile,
                         std::int32_t append);

namespace detail {
// Splits a command line into arguments: blanks separate them, double quotes group blanks into
// one; 2n backslashes before a double quote give n backslashes, 2n + 1 give n and a literal
// double quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const char* commandLine);

// Raw words of streams: 4 bytes, least significant first. ReadWord is false on a short read.
void WriteWord(std::ostream& stream, std::uint32_t word);
bool ReadWord(std::istream& stream, std::uint32_t& word);
// A new counted block (low arena) of size bytes read from the stream, or null when the stream
// ends first. The size comes from a file: the bytes are read in pieces before the block is
// allocated, so a size beyond the bytes left fails without a block of that size.
char* ReadBlock(std::istream& stream, std::uint32_t size);
}  // namespace detail
