/*
 * Builds heap nodes and assembled code through the machine's own constructors and writes the heap
 * out as a dump. The constructor starts the machine and raises the collection counter, and the
 * destructor lowers it, so cells returned by one method stay valid as arguments to the next. Most
 * node makers end in Node, which lays out a tag word followed by the given words.
 */
#include "dump_builder.h"

#include "runtime/code.h"
#include "runtime/dump.h"
#include "runtime/node_types.h"

TestDumpBuilder::TestDumpBuilder() {
    FNDInit();
    // Registered only when the lookup finds no descriptor, with one cell and no raw word; every
    // text is "FNDNULL" except the print text.
    if (FNDFindDescriptor("system$Free") == nullptr) {
        FNDInsertND("System$Free", 1, 0, 0, FNDUnboundCell, 0, "FNDNULL", "FNDNULL", "FNDNULL",
                    "Node:FNDStdPrint");
    }
    // Balanced by the destructor's decrement. Because it is a counter, it nests with any other
    // holder of the lock.
    ++FNDGCDisable;
}

TestDumpBuilder::~TestDumpBuilder() {
    --FNDGCDisable;
}

FNDCell TestDumpBuilder::String(const char* text) {
    return FNDString(text);
}

FNDCell TestDumpBuilder::Real(double value) {
    return FNDReal(value);
}

FNDCell TestDumpBuilder::Cons(FNDCell first, FNDCell rest) {
    return FNDCons(first, rest);
}

FNDCell TestDumpBuilder::List(const std::vector<FNDCell>& cells) {
    FNDCell list = FNDNil;
    // Walks the cells backwards so each cons goes in front: {1,2,3} conses 3, then 2, then 1,
    // giving the list in order.
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) list = FNDCons(*it, list);
    return list;
}

FNDCell TestDumpBuilder::Vector(const std::vector<FNDCell>& cells) {
    // The first word is the element count as a fixnum, then the cells: Vector({a, b}) holds fixnum
    // 2, a, b after its tag.
    std::vector<std::uint32_t> words{FNDFixnum(std::int32_t(cells.size()))};
    words.insert(words.end(), cells.begin(), cells.end());
    return Node("System$Vector", words);
}

FNDCell TestDumpBuilder::Reference(std::uint32_t address) {
    return Node("System$Reference", {address});
}

FNDCell TestDumpBuilder::Label() {
    return Node("System$CodeLabel", {FNDAddress(FNDNewCodeLabel())});
}

FNDCell TestDumpBuilder::Node(const char* typeName, const std::vector<std::uint32_t>& words) {
    const FNDCell tag = FNDGetDescriptor(typeName)->Tag();
    FNDCell node;
    // One word for the tag plus one per given word: Vector({a, b}) asks for 1 + 3 = 4 words.
    FNDAlloc(&node, 1 + std::uint32_t(words.size()));
    FNDWord(node)[0] = tag;
    for (std::size_t k = 0; k < words.size(); ++k) FNDWord(node)[1 + k] = words[k];
    return node;
}

FNDCell TestDumpBuilder::Type(const char* name, std::int32_t cells, std::uint32_t raw,
                              const char* deleteText, const char* saveText, const char* loadText,
                              const char* printText) {
    return FNDInsertND1(name, cells, raw, 0, FNDUnboundCell, 0, deleteText, saveText, loadText,
                        printText);
}

FNDCell TestDumpBuilder::Dir(char letter, FNDCell operand) {
    return Vector({FNDChar(static_cast<unsigned char>(letter)), operand});
}

FNDCell TestDumpBuilder::CodeAt(FNDCell code, std::int32_t offset) {
    return Vector({code, FNDFixnum(offset)});
}

FNDCell TestDumpBuilder::Code(const char* typeName, const std::vector<FNDCell>& items) {
    return FNDCreateCode(FNDGetNodeType(typeName), List(items));
}

FNDCell TestDumpBuilder::Closure(const char* typeName, FNDCell code) {
    // Copies words 1 and 2 of the given code node, so the new node points at the same block and
    // entry instead of a copy.
    return Node(typeName, {FNDWord(code)[1], FNDWord(code)[2]});
}

void TestDumpBuilder::Write(const std::string& path, FNDCell start) {
    FNDWriteDump(path.c_str(), start);
}
