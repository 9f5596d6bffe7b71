/*
 * Checks that FNDPrintCell writes each kind of cell as expected. Immediates and tagged words are
 * printed by the printer itself, heap nodes go through their type's print function, and each case
 * is checked in plain or readable form. The fixture initialises the machine, sets the true, false
 * and nil constants, and allocates a low-arena switch cell. Readable stores that cell's address in
 * MvlPrintReadable to choose readable output, and TearDown clears the global before freeing the
 * cell. Tests that make a TestDumpBuilder call Constants again after it. The last test installs a
 * print function that collects mid-print, to show the printer's cells survive a collection.
 */
#include "runtime/print.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dump_builder.h"
#include "runtime/heap.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "runtime/stream_word.h"
#include "services/kernel/memory.h"

namespace {

FNDCell Fix(std::int32_t n) {
    // Shorthand for FNDFixnum so the case tables stay short.
    return FNDFixnum(n);
}

class Print : public ::testing::Test {
protected:
    void SetUp() override {
        // FNDInit comes before Constants and before any allocation, so the constants and the
        // switch belong to the initialised machine.
        FNDInit();
        Constants();
        // The switch lives in the low arena so that FNDAddress can give MvlPrintReadable an
        // address for it; it starts false.
        m_Switch = static_cast<FNDCell*>(KvLowMAlloc(sizeof(FNDCell)));
        *m_Switch = FNDFalse;
    }
    // The script's constants (a builder starts a fresh machine).
    static void Constants() {
        FNDTrue = Fix(1);
        FNDFalse = Fix(0);
        FNDNil = FNDChar(0);
    }
    void TearDown() override {
        // The global is cleared before its cell is freed, so no later test finds MvlPrintReadable
        // naming freed memory.
        MvlPrintReadable = 0;
        KvFree(m_Switch);
    }

    void Readable(bool on) {
        // The switch is set to the constant cells, not to C++ bools, so each loop iteration can
        // choose its own form just before printing.
        MvlPrintReadable = FNDAddress(m_Switch);
        *m_Switch = on ? FNDTrue : FNDFalse;
    }
    static std::string Printed(FNDCell cell) {
        std::ostringstream out;
        FNDPrintCell(out, cell);
        return out.str();
    }
    static std::string Address(std::uint32_t address) {
        std::ostringstream out;
        // Formats a number the way an ostream prints a pointer, which is how the expected <...>
        // forms show addresses.
        out << reinterpret_cast<const void*>(std::uintptr_t(address));
        return out.str();
    }

    FNDCell* m_Switch = nullptr;
};

TEST_F(Print, CellsThePrinterPrintsItself) {
    const FNDCell cons = FNDGetNodeType("System$Cons");
    struct Case {
        FNDCell cell;
        bool readable;
        // The cells a, A and tab print bare when plain and quoted and escaped when readable.
        // Controls, 0x7F and 0xA0 use \x escapes, while 0xA1 and 0xE9 stay raw inside the quotes.
        std::string printed;
    } cases[] = {
        {0xFFFFFFFDu, false, "-1"},
        {Fix(123456), true, "123456"},
        {FNDUnboundCell, true, "<UNBOUND>"},
        {FNDNewLineChar, true, "<SCHAR:NEWLINE>"},
        {FNDEOFChar, false, "<SCHAR:EOF>"},
        {FNDChar('A'), false, "A"},
        {FNDChar('A'), true, "'A'"},
        {FNDChar('\t'), false, "\t"},
        {FNDChar('\t'), true, "'\\t'"},
        {FNDChar('\n'), true, "'\\n'"},
        {FNDChar('\r'), true, "'\\r'"},
        {FNDChar('\''), true, "'\\''"},
        {FNDChar('"'), true, "'\\\"'"},
        {FNDChar('\\'), true, "'\\\\'"},
        {FNDChar(7), true, "'\\x07'"},
        {FNDChar(0x7F), true, "'\\x7F'"},
        {FNDChar(0xA0), true, "'\\xA0'"},
        {FNDChar(0xA1), true, "'\xA1'"},
        {FNDChar(0xE9), true, "'\xE9'"},
        {FNDChar(0xE9), false, "\xE9"},
        {0x80000100u, false, "<TO-REF: " + Address(0x100) + ">"},
        {cons, false, "<Type: System$Cons>"},
        {FNDTags.Cons, false, "<Tag: System$Cons>"},
        {0x100u, false, "<XREF: " + Address(0x100) + ">"},
    };
    for (const Case& c : cases) {
        Readable(c.readable);
        // The cell is streamed in hex on failure so the failing case can be told apart.
        EXPECT_EQ(Printed(c.cell), c.printed) << std::hex << c.cell;
    }
    // No cell has the low bits 10, nor bits 31 and 30 set with the low bits 11.
    for (FNDCell invalid : {0x00000002u, 0xC0000003u}) {
        // Each invalid cell must throw a KvException with the printer's message; reaching
        // ADD_FAILURE means nothing was thrown.
        try {
            Printed(invalid);
            ADD_FAILURE() << std::hex << invalid;
        } catch (const KvException& e) {
            EXPECT_STREQ(e.what(), "No se como imprimir una celda");
        }
    }
}

TEST_F(Print, NodesThroughTheirTypesPrintFunctions) {
    TestDumpBuilder b;
    // The builder's machine replaces the one from SetUp, so the constants are set again before any
    // list is built with FNDNil.
    Constants();
    const FNDCell list = b.List({Fix(1), Fix(2), Fix(3)});
    const FNDCell improper = b.Cons(Fix(1), Fix(4));
    const FNDCell one = b.Vector({Fix(1)});
    const FNDCell self = b.Vector({Fix(0)});
    FNDWord(self)[2] = self + 8;  // a reference to the word that holds it
    const FNDCell code = b.Code("System$Code", {TestDumpBuilder::Byte(0xC3)});
    const FNDCell label = b.Label();
    const FNDCell env = b.Node("System$EnvBlock", {Fix(0), 0});
    // Every function slot is FNDNULL, so a node of this type falls back to the generic
    // name-and-address form.
    b.Type("PrintTest$Bare", 0, 0, "FNDNULL", "FNDNULL", "FNDNULL", "FNDNULL");
    const FNDCell bare = b.Node("PrintTest$Bare", {});
    struct Case {
        FNDCell cell;
        bool readable;
        // Lists print in brackets, with :: before an improper tail. Vectors of two or more print
        // as a bare tuple, but empty and one-element vectors keep the Vector prefix. A readable
        // string escapes controls, double quotes and backslashes, but keeps the single quote, 0x7F
        // and 0xE9 as they are.
        std::string printed;
    } cases[] = {
        {list, false, "[1,2,3]"},
        {improper, false, "[1::4]"},
        {b.Cons(b.String("x"), b.Cons(FNDChar('c'), FNDNil)), true, "[\"x\",'c']"},
        {one, false, "Vector(1)"},
        {b.Vector({Fix(1), Fix(2)}), false, "(1,2)"},
        {b.Vector({}), false, "Vector()"},
        {b.Vector({list, one}), false, "([1,2,3],Vector(1))"},
        {b.String("a\x01"
                  "b"),
         true, "\"a\\x01b\""},
        {b.String("a\x01"
                  "b"),
         false,
         "a\x01"
         "b"},
        {b.String("\a\b\t\n\v\f\r\"\\'\x7F\xE9"), true,
         "\"\\a\\b\\t\\n\\v\\f\\r\\\"\\\\'\x7F\xE9\""},
        {b.Real(2.5), false, "2.5"},
        {list + 4, false, "<LINK:" + Address(list + 4) + ">"},
        {self + 8, false, "<UNKNOWN:" + Address(self + 8) + ">"},
        {b.Reference(0x1234), false, "<Reference:" + Address(0x1234) + ">"},
        {label, false, "<CodeLabel:" + Address(FNDWord(label)[1]) + ">"},
        {code, false, "<System$Code:" + Address(FNDWord(code)[2]) + ">"},
        {env, false, "<System$EnvBlock:" + Address(env) + ">"},
        {bare, false, "<PrintTest$Bare:" + Address(bare) + ">"},  // no print function
    };
    for (const Case& c : cases) {
        Readable(c.readable);
        EXPECT_EQ(Printed(c.cell), c.printed) << c.printed;
    }
}

TEST_F(Print, StreamsOfTheLowArenaAndHostStreams) {
    TestDumpBuilder b;
    Constants();
    const FNDCell list = b.List({Fix(1), b.Real(0.125)});
    // A host stream: printed through a low-arena stream over its buffer, keeping its format.
    std::ostringstream host;
    // Precision 2 shows the host format is used: 0.125 prints as 0.12 here, but as 0.125 through
    // the plain low stream below.
    host.precision(2);
    FNDPrintCell(host, list);
    EXPECT_EQ(host.str(), "[1,0.12]");
    // The host stream still has its own precision after the print.
    EXPECT_EQ(host.precision(), 2);
    // A stream word names the stream itself.
    std::ostringstream target;
    detail::LowStream<std::ostream> low(target);
    EXPECT_TRUE(detail::StreamWordP(low.get()));
    // FNDPrintCell answers the stream it printed to, here the very word it was given.
    EXPECT_EQ(FNDPrintCell(low.get(), list), low.get());
    EXPECT_EQ(target.str(), "[1,0.125]");
}

// A print function that collects before it prints: the printers hold their cells across it.
std::ostream* CollectingPrint(std::ostream* stream, FNDCell node) {
    // Protecting node lets FNDGC update it when the node moves, so FNDStdPrint receives the node's
    // new address.
    FNDProtect protect(&node);
    FNDGC();
    return FNDStdPrint(stream, node);
}

TEST_F(Print, PrintingHoldsItsCellsAcrossACollection) {
    // The static initializer publishes the native only the first time this test runs in the
    // process.
    static const bool published =
        (detail::PublishNative("PrintTest$Collect", &CollectingPrint), true);
    (void)published;
    // The print slot names the published native, so printing a PrintTest$Node calls
    // CollectingPrint.
    FNDInsertND1("PrintTest$Node", 0, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                 "Node:PrintTest$Collect");
    FNDCell node;
    FNDAlloc(&node, 1);
    // A one-word node whose only word is the type's tag.
    FNDWord(node)[0] = FNDGetDescriptor("PrintTest$Node")->Tag();
    const FNDCell list = FNDCons(node, FNDCons(FNDString("after"), FNDNil));
    FNDCell vector;
    // A hand-built vector: its tag, the length 2 as a fixnum, then the list and a real.
    FNDAlloc(&vector, 4);
    FNDWord(vector)[0] = FNDTags.Vector;
    FNDWord(vector)[1] = Fix(2);
    FNDWord(vector)[2] = list;
    FNDWord(vector)[3] = FNDReal(1.5);
    const std::uint32_t before = FNDGCCount;
    const std::string printed = Printed(vector);
    // Exactly one collection, triggered by the single PrintTest$Node in the list.
    EXPECT_EQ(FNDGCCount, before + 1);
    // The node moved before it printed; the rest is read from the moved nodes.
    EXPECT_EQ(printed.rfind("([<PrintTest$Node:", 0), 0u) << printed;
    // Only the head and the tail are compared, because the node's address after the move is not
    // known in advance.
    const std::string tail = ">,after],1.5)";
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail) << printed;
}

}  // namespace
