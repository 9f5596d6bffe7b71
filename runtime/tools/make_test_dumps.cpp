// Writes the dumps that define named values: the test dumps into the folder given first, the
// example dump hello.mvd into the program folder given second (run at build time). A process
// defines a name only once, so each dump is built in a process of its own and these dumps
// cannot be written by the tests that read them.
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
//
// Script-system dumps (the least a dump must hold to be run by the interpreter, see
// ScriptSystem below), whose start closure:
//   hello.mvd     prints "Hello from Morvel" on the standard output
//   nostart.mvd   (none: the start cell is 0)
//   exit.mvd      calls Exit, then would print "after Exit"
//   throw.mvd     marks itself as calling a native (FNDCSP set) without a script handler waiting
//                 (FNDJP as FNDInit leaves it) and calls MvlThrowKvException with the text
//                 "100% %s %n sure": no handler takes the exception
//   bad_*.mvd     damaged: MvlPrintString with a text or a stream at an address outside the low
//                 arena or naming no stream, MvlThrowKvException with such a text, and
//                 MvlExceptionHandler called by the script with such a record
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "runtime/heap.h"
#include "runtime/tests/dump_builder.h"

namespace {

const auto B = TestDumpBuilder::Byte;

void WriteNames(const std::string& path) {
    TestDumpBuilder b;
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
    b.Write(path, b.Vector({seven, closure, compare, text, tag, label}));
}

std::vector<FNDCell> operator+(std::vector<FNDCell> a, const std::vector<FNDCell>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Code items of plain bytes.
std::vector<FNDCell> Bytes(std::initializer_list<int> bytes) {
    std::vector<FNDCell> items;
    for (int byte : bytes) items.push_back(B(byte));
    return items;
}

// The script system of a dump: the entry routine FNDCFNDAMCall (closure in EAX) registers
// MvlExceptionHandler in a frame record, keeps its stack pointer and calls the closure's code,
// answering 0; the break handler FNDCTRLBreak and the throw routines MvlThrowCPPExceptions and
// MvlThrowMvlExceptions clear MvlWaitingToStop, go back to that stack pointer and make the
// entry routine answer 2 (break) or 1 (script exception).
void ScriptSystem(TestDumpBuilder& b) {
    const FNDCell frame = b.Name("MorvelScript$Frame");
    b.Code("System$Code", {b.Dir('E', frame), b.Dir('W', FNDFixnum(0))});
    const std::vector<FNDCell> unregister = Bytes({0x64, 0x8F, 0x05, 0, 0, 0, 0,  // pop fs:[0]
                                                   0x83, 0xC4, 0x04});            // add esp, 4
    b.Code("System$Code", std::vector<FNDCell>{b.Dir('E', b.Name("FNDCFNDAMCall")), B(0x68),
                                               b.Name("MvlExceptionHandler")} +  // push handler
                              Bytes({0x64, 0xFF, 0x35, 0, 0, 0, 0,               // push fs:[0]
                                     0x64, 0x89, 0x25, 0, 0, 0, 0,               // mov fs:[0], esp
                                     0x89, 0x25}) +                              // mov [frame], esp
                              std::vector<FNDCell>{frame} +
                              Bytes({0xFF, 0x50, 0x08}) +               // call [eax+8]
                              unregister + Bytes({0x31, 0xC0, 0xC3}));  // answer 0
    const auto leave = [&](const char* name, int status) {
        b.Code("System$Code",
               std::vector<FNDCell>{b.Dir('E', b.Name(name)), B(0xC7), B(0x05),
                                    b.Name("MvlWaitingToStop")} +
                   Bytes({0, 0, 0, 0, 0x8B, 0x25}) + std::vector<FNDCell>{frame} +  // esp
                   unregister + Bytes({0xB8, status, 0, 0, 0, 0xC3}));  // answer the status
    };
    leave("FNDCTRLBreak", 2);
    leave("MvlThrowCPPExceptions", 1);
    leave("MvlThrowMvlExceptions", 1);
}

// Code that pushes the text of a new string node (a heap reference in code).
std::vector<FNDCell> PushText(TestDumpBuilder& b, const char* text) {
    return std::vector<FNDCell>{B(0x68), b.Dir('L', b.String(text))} +  // push the node
           Bytes({0x58, 0xFF, 0x70, 0x04});  // pop eax; push [eax+4]: its text
}

// Code that calls the native with the name and one argument on the stack, removed after.
std::vector<FNDCell> Call(TestDumpBuilder& b, const char* native, int argumentBytes) {
    return std::vector<FNDCell>{B(0xE8), b.Dir('r', b.Name(native))} +
           Bytes({0x83, 0xC4, argumentBytes});
}

// Code that calls native(text).
std::vector<FNDCell> CallWithText(TestDumpBuilder& b, const char* native, const char* text) {
    return PushText(b, text) + Call(b, native, 4);
}

// Code that pushes an address outside everything a script can name (a damaged dump's).
std::vector<FNDCell> BadAddress() {
    return Bytes({0x6A, 0x10});  // push 0x10
}

// Code that prints the text on the standard output through a script stream (kept in EDI).
std::vector<FNDCell> PrintText(TestDumpBuilder& b, const char* text) {
    return Bytes({0x6A, 1}) + Call(b, "MvlMakeStdStream", 4) + Bytes({0x89, 0xC7}) +
           PushText(b, text) + Bytes({0x57}) + Call(b, "MvlPrintString", 8) + Bytes({0x57}) +
           Call(b, "MvlFlush", 4) + Bytes({0x57}) + Call(b, "MvlStreamDelete", 4);
}

void WriteScriptDump(const std::string& path, std::vector<FNDCell> (*body)(TestDumpBuilder&)) {
    TestDumpBuilder b;
    ScriptSystem(b);
    if (body == nullptr) {
        b.Write(path, 0);
        return;
    }
    const FNDCell code = b.Code("System$Code", body(b) + std::vector<FNDCell>{B(0xC3)});
    b.Write(path, b.Closure("System$FunClosure", code));
}

// Runs the writer in a child process: each dump defines its names in a fresh process.
bool InChild(const std::function<void()>& write) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        std::ofstream quiet;  // the writer's console lines are not wanted at build time
        FNDSetOutput(&quiet);
        FNDSetErrorOutput(&quiet);
        try {
            write();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "MorvelTestDumps: %s\n", e.what());
            _exit(1);
        }
        _exit(0);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <test dump folder> <program folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1], programs = argv[2];
    using Body = std::vector<FNDCell> (*)(TestDumpBuilder&);
    const struct {
        std::string path;
        Body body;  // the start closure's code; null: no start closure
    } dumps[] = {
        {programs + "/hello.mvd",
         [](TestDumpBuilder& b) { return PrintText(b, "Hello from Morvel\n"); }},
        {folder + "/nostart.mvd", nullptr},
        {folder + "/exit.mvd",
         [](TestDumpBuilder& b) { return Call(b, "Exit", 0) + PrintText(b, "after Exit\n"); }},
        {folder + "/throw.mvd",
         [](TestDumpBuilder& b) {
             return std::vector<FNDCell>{B(0x89), B(0x25), b.Name("FNDCSP")} +  // FNDCSP := esp
                    CallWithText(b, "MvlThrowKvException", "100% %s %n sure");
         }},
        // Damaged dumps: each hands a native an address that names nothing of the script's.
        {folder + "/bad_print_text.mvd",
         [](TestDumpBuilder& b) {
             return Bytes({0x6A, 1}) + Call(b, "MvlMakeStdStream", 4) + BadAddress() +
                    Bytes({0x50}) + Call(b, "MvlPrintString", 8);  // push eax: the stream
         }},
        {folder + "/bad_print_stream.mvd",
         [](TestDumpBuilder& b) {
             // The text's string node in place of the stream.
             return PushText(b, "text") + Bytes({0x50}) + Call(b, "MvlPrintString", 8);
         }},
        {folder + "/bad_throw_text.mvd",
         [](TestDumpBuilder& b) { return BadAddress() + Call(b, "MvlThrowKvException", 4); }},
        {folder + "/bad_handler_record.mvd",
         [](TestDumpBuilder& b) {
             return Bytes({0x6A, 0}) + BadAddress() + BadAddress() + BadAddress() +
                    Call(b, "MvlExceptionHandler", 16);
         }},
    };
    bool ok = InChild([&] { WriteNames(folder + "/names.mvd"); });
    for (const auto& dump : dumps)
        ok = ok && InChild([&] { WriteScriptDump(dump.path, dump.body); });
    return ok ? 0 : 1;
}
