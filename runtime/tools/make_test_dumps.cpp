// Writes the test dumps that define named values into the folder given as argument (run at build
// time; the tests read them back). A process defines a name only once, so these dumps cannot be
// written by the tests that read them.
//
// names.mvd (start cell: the vector [seven, closure, compare, text, tag, label]):
//   seven    System$Code defining "MorvelTestDump$Seven": calls `six` (another dumped block,
//            through a relative reference to it) and adds one: answers 7
//   closure  System$FunClosure sharing the block of `seven`
//   compare  System$Code defining "MorvelTestDump$Compare": jumps to the native
//            FNDStrCmpNoCase (a relative reference by name), followed by the word holding the
//            address of "MorvelTestDump$Seven" (an absolute reference into dumped code)
//   text     System$Code answering the string node "ab" (a heap reference in code)
//   tag      System$Code answering the tag word of "MorvelTestDump$Point", a type that only
//            this code names
//   label    a code label node (it cannot be saved: it comes back as a "system$Free" node)
#include <cstdio>
#include <fstream>
#include <string>

#include "runtime/machine.h"
#include "runtime/tests/dump_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    std::ofstream quiet;  // the writer's console lines are not wanted at build time
    FNDSetOutput(&quiet);
    FNDSetErrorOutput(&quiet);
    try {
        TestDumpBuilder b;
        const auto B = TestDumpBuilder::Byte;
        const FNDCell six = b.Code("System$Code", {B(0xB8), B(6), B(0), B(0), B(0), B(0xC3)});
        const FNDCell seven =
            b.Code("System$Code", {b.Dir('E', b.Name("MorvelTestDump$Seven")), B(0xE8),
                                   b.Dir('r', b.CodeAt(six, 0)), B(0x40), B(0xC3)});
        const FNDCell closure = b.Closure("System$FunClosure", seven);
        const FNDCell compare = b.Code(
            "System$Code", {b.Dir('E', b.Name("MorvelTestDump$Compare")), B(0xE9),
                            b.Dir('r', b.Name("FNDStrCmpNoCase")), b.Name("MorvelTestDump$Seven")});
        const FNDCell text = b.Code("System$Code", {B(0xB8), b.Dir('L', b.String("ab")), B(0xC3)});
        const FNDCell point = b.Type("MorvelTestDump$Point", 2, 0);
        const FNDCell tag = b.Code("System$Code", {B(0xB8), b.Dir('T', point), B(0xC3)});
        const FNDCell label = b.Label();
        b.Write(folder + "/names.mvd", b.Vector({seven, closure, compare, text, tag, label}));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
