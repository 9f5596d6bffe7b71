// Builds heaps and writes them as memory dumps: for the tests, for the program that writes the
// test dumps at build time (runtime/tools/make_test_dumps.cpp) and for the benchmarks.
//
// A builder starts a fresh machine (FNDInit), registers the type "system$Free" that the dump
// writer needs (one cell, no raw word) and refuses collections while it lives, so the cells it
// hands out stay valid. Nodes come from the machine's own constructors and code from the
// assembler (FNDCreateCode), so a dump holds exactly what running script code would make.
//
// Code items, as the assembler takes them: a fixnum is a byte (`Byte`); a string node is the
// address of the named value of that name (`Name`); a label or reference node is its address;
// `Dir` makes a directive: 'E' places a label or defines a name at the current position, 'L'
// embeds a cell, 'T' a type's tag word, 'W' a 32-bit integer, 'r' a relative reference to a
// reference, label, name or `CodeAt` (a place in other code).
//
// A process can define a name only once, so a dump whose code defines names ('E' with a name)
// is read back by another process: the test dumps are written at build time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/cell.h"
#include "runtime/heap.h"

class TestDumpBuilder {
public:
    TestDumpBuilder();
    ~TestDumpBuilder();
    TestDumpBuilder(const TestDumpBuilder&) = delete;
    TestDumpBuilder& operator=(const TestDumpBuilder&) = delete;

    // Nodes.
    FNDCell String(const char* text);
    FNDCell Real(double value);
    FNDCell Cons(FNDCell first, FNDCell rest);
    FNDCell List(const std::vector<FNDCell>& cells);  // ends in FNDNil
    FNDCell Vector(const std::vector<FNDCell>& cells);
    FNDCell Reference(std::uint32_t address);
    FNDCell Label();  // a code label node over a new label record
    // A node of any type: its tag, then the given words (count word, cells, raw words).
    FNDCell Node(const char* typeName, const std::vector<std::uint32_t>& words);
    // Registers a type (texts "FNDNULL" unless given) and returns its type value.
    FNDCell Type(const char* name, std::int32_t cells, std::uint32_t raw,
                 const char* deleteText = "FNDNULL", const char* saveText = "FNDNULL",
                 const char* loadText = "FNDNULL", const char* printText = "Node:FNDStdPrint");

    // Code.
    static FNDCell Byte(int byte) { return FNDFixnum(byte); }
    FNDCell Name(const char* name) { return String(name); }
    FNDCell Dir(char letter, FNDCell operand);
    FNDCell CodeAt(FNDCell code, std::int32_t offset);
    // Assembles the items into a node of a code-bearing type ("System$Code", ...).
    FNDCell Code(const char* typeName, const std::vector<FNDCell>& items);
    // A node of a code-bearing type sharing the block of another one (a closure of its code).
    FNDCell Closure(const char* typeName, FNDCell code);

    // Writes the heap as a dump with the given start cell.
    void Write(const std::string& path, FNDCell start);
};
