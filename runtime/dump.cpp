// Writing and reading memory dumps (format in dump.h).
//
// Both run with collections refused, so every address stays put while their tables are in use.
//
// The writer checks every write and writes through a temporary file renamed over the target.
// Besides node types and type values in cells, it brings into its descriptor table the types
// named by code slots and the start cell, by the `TypeInfo` of tabled types, by tag words held in
// cells and by the replacements of unsaveable nodes, so that no index it writes lacks a record.
//
// The reader takes nothing in the file on trust: every read is checked against the end of the
// file and every number before it is used (counts and sizes against the bytes left, indices
// against their tables, heap offsets against H, code runs and slots against CodeSz, table
// entries against the block's counts). A heap reference must name the tag or a cell of a node,
// so that the collector finds that node from it. A type with a delete function but no save
// function cannot have raw words in a dump (they would reach that function from the file), nor
// can a type shaped like the code-bearing ones that is not one of them; the function texts of the
// file's types may only name natives (a text naming a variable would have it called as code), and
// a load function must be a native that takes the stream alone (std::istream*). A
// failure frees what the reader made (code blocks, what load functions returned), gives the
// types it registered their former type information and texts (none for new ones) and puts the
// heap back.
#include "runtime/dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runtime/code.h"
#include "runtime/engine.h"
#include "runtime/heap.h"
#include "runtime/native.h"
#include "runtime/node_types.h"
#include "runtime/stream_word.h"
#include "services/kernel/memory.h"
#include "services/kernel/paths.h"
#include "services/kernel/value.h"
#include "services/platform/file.h"

namespace {

// The first bytes of every dump, compared byte for byte by the reader before anything else is
// read; changing this string makes every dump written before unreadable.
constexpr char kMagic[] = "VEVAR2_I486_DUMP";
constexpr std::size_t kMagicBytes = sizeof kMagic;  // with its NUL
// The longest text, in characters, that the writer puts out and the reader accepts; with its NUL a
// text takes at most 256 bytes.
constexpr std::size_t kMaxText = 255;
// The start word of a dump without a start closure (an object file): a forwarding mark, which
// no cell of a dump can be.
constexpr std::uint32_t kNoStartCell = 0x80000000u;
// Item words in a code record's stream that announce a slot holding a C reference: the absolute
// one gets the target itself, the relative one the displacement from the slot's end. The reader
// tests for a fixnum run first, then for these exact values, then decodes the word as a cell.
constexpr FNDCell kAbsoluteItem = 0x5203;  // the character 'R'
constexpr FNDCell kRelativeItem = 0x7203;  // the character 'r'
// Index word of a C reference saying that a value name follows instead of a code index and an
// offset; the reader tests for it before checking the index against its code table.
constexpr std::uint32_t kByName = 0xFFFFFFFFu;
// Bytes counted before the code in a block's size, by BlockBytes and by the reader. A block of
// CodeSz 32 with two C references, one heap reference and no type references has 20 + 32 + 4 * 3 =
// 64 bytes.
constexpr std::uint32_t kHeaderBytes = 20;

// Throws KvExcepIOError: the head (naming the file) and the formatted reason.
[[noreturn]] void FileError(const char* head, const std::string& path, const char* format,
                            va_list args) {
    // vsnprintf cuts the reason to 199 characters, so a long message still fits.
    char reason[200];
    std::vsnprintf(reason, sizeof reason, format, args);
    throw KvExcepIOError("%s \"%s\": %s", head, path.c_str(), reason);
}

// A node counts as unsaveable when its type has exactly one raw word, no save function and is not
// code-bearing; the writer puts a free node or a vector of unbound cells in its place, and its
// descriptor table must then hold that replacement type too.
bool Unsaveable(const FNDDescriptor* d, FNDCell tag) {
    return d->RawCount == 1 && d->Save == 0 && !FNDCodeTagP(tag);
}

// ---------------------------------------------------------------------------------------------
// Writing

// The dump file's buffer: fills a block and hands it to the replacing file.
class FileBuffer : public std::streambuf {
public:
    // One 64 KiB block; the put area covers all of it, so overflow is called only when it is full.
    explicit FileBuffer(detail::ReplacingFile& file) : m_File(file), m_Bytes(1 << 16) {
        setp(m_Bytes.data(), m_Bytes.data() + m_Bytes.size());
    }
    // After the first failed write the error text is kept and every later Flush refuses, so the
    // stream goes bad and the writer reports that first error.
    bool Failed() const { return !m_Error.empty(); }
    const std::string& Error() const { return m_Error; }

protected:
    // Called when the put area is full: the block is handed to the file, then c is stored at the
    // start of the emptied block. Returning eof makes the ostream set its badbit, which
    // CheckStream and the save-function check see.
    int_type overflow(int_type c) override {
        if (!Flush()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    // Reached through flush; -1 marks the stream bad when the file refused the block.
    int sync() override { return Flush() ? 0 : -1; }

private:
    // Writes the filled part, if any, and resets the put area to the whole block; a buffer that
    // failed before never writes again.
    bool Flush() {
        if (Failed()) return false;
        const std::size_t size = std::size_t(pptr() - pbase());
        if (size > 0 && !m_File.Write(pbase(), size, m_Error)) return false;
        setp(m_Bytes.data(), m_Bytes.data() + m_Bytes.size());
        return true;
    }

    detail::ReplacingFile& m_File;
    std::vector<char> m_Bytes;
    std::string m_Error;
};

// Builds its tables from one walk of the heap, then writes the magic, the code sizes, the
// descriptors, the nodes, the named values and the start word, the order in which Reader reads
// them back.
class Writer {
public:
    Writer(const char* path, FNDCell start) : m_Path(path), m_Start(start) {}

    void Run() {
        // The collection runs before collections are refused for the rest of Run, so no address
        // gathered in the tables below moves while they are in use.
        FNDProtect protect(&m_Start);
        FNDGC();
        detail::NoCollections noCollections;

        m_Free = FNDGetDescriptor("system$Free");
        // Every registered descriptor, so that a tag word naming no registered type stops the dump
        // instead of being followed.
        for (FNDDescriptor* d = FNDFirstDescriptor(); d != nullptr; d = d->Next) {
            m_Registered.insert(d);
        }
        // The code table comes first: BuildDescriptorTable walks m_Blocks to mark the types named
        // by code slots.
        BuildCodeTable();
        FNDOutput() << "Numero de códigos: " << m_Codes.size() << std::endl;
        BuildDescriptorTable();
        FNDOutput() << "Numero de descriptores: " << m_Descriptors.size() << std::endl;

        // The file is opened only after both tables are built, so an error found while building
        // them never touches the file.
        detail::ReplacingFile file;
        std::string error;
        if (!file.Open(KvNativePath(m_Path), error)) {
            KvMessageFBox("Error opening the file \"%s\"", m_Path.c_str());
            throw KvExcepFileNotFound("Error opening the file \"%s\"", m_Path.c_str());
        }
        FileBuffer buffer(file);
        detail::LowStream<std::ostream> stream(&buffer);
        m_Out = stream.get();

        m_Out->write(kMagic, kMagicBytes);
        Word(std::uint32_t(m_Codes.size()));
        // One size word per code-bearing node in heap order, so a block shared by several nodes is
        // listed once per node; the reader allocates a block for each and frees those no node
        // fills.
        for (std::uint32_t entry : m_Codes) Word(BlockBytes(FNDCodeBlock::OfEntry(entry)));
        FNDOutput() << "Escribir Tabla de descriptor" << std::endl;
        Word(std::uint32_t(m_Descriptors.size()));
        for (const FNDDescriptor* d : m_Descriptors) WriteDescriptor(d);
        FNDOutput() << "Escribir Heap" << std::endl;
        // The heap's length in words; WriteNodes must write exactly that many words for the
        // reader's node walk to end on it.
        Word((FNDHP - FNDHBase) / 4);
        WriteNodes();
        FNDOutput() << "Escribir tabla de referencias C" << std::endl;
        WriteNamedValues();
        if (m_Start == 0) {
            Word(kNoStartCell);  // an object file: no start closure
        } else {
            // KvVerifyFun only reports here; Encode still fails if the start cell points outside
            // the heap.
            if (!FNDSafeRefP(m_Start))
                KvVerifyFun("FNDSafeRefP(Start)", __FILE__, __LINE__, nullptr);
            Word(Encode(m_Start));
        }

        // Commit is reached only after the flush and both stream checks pass, so a failed write
        // never commits the file.
        m_Out->flush();
        CheckStream(buffer);
        if (!file.Commit(error)) Fail("%s", error.c_str());
    }

private:
    // A distinct code block: its entry, the address just past its code, and the index in m_Codes
    // of the first node that has that entry, which is the index C references into it are written
    // with.
    struct Block {
        std::uint32_t entry, end, firstIndex;
    };

    // A variadic member: the format attribute counts the implicit this as argument 1, hence 2 and
    // 3.
    [[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        FileError("Error writing the file", m_Path, format, args);
    }

    // The buffer's error is reported first because it carries the file's own reason; the stream
    // state catches any other failed write.
    void CheckStream(const FileBuffer& buffer) {
        if (buffer.Failed()) Fail("%s", buffer.Error().c_str());
        if (!*m_Out) Fail("write failed");
    }

    // The size the reader must allocate for a block, counted exactly as ReadCodeRecord checks it.
    static std::uint32_t BlockBytes(const FNDCodeBlock* b) {
        return kHeaderBytes + b->CodeSz + 4 * (b->CRefSz + b->RefSz + b->TRefSz);
    }

    // Calls visit(address, descriptor) for every node of the heap.
    template <typename Visit>
    void ForEachNode(Visit visit) {
        // Walks node by node from FNDHBase using each node's size; a boundary word that is no tag
        // of a registered type, or a node running past FNDHP, stops the dump. The 64-bit product
        // keeps a huge word count from wrapping past the check.
        for (std::uint32_t pos = FNDHBase; pos < FNDHP;) {
            const FNDCell tag = *FNDWord(pos);
            if (!FNDTagP(tag) || m_Registered.count(FNDDescriptorOf(tag)) == 0) {
                KvVerifyFun("FNDTagP(*Node)", __FILE__, __LINE__, nullptr);
                Fail("no node starts at %p", reinterpret_cast<void*>(std::uintptr_t(pos)));
            }
            const FNDDescriptor* d = FNDDescriptorOf(tag);
            const std::uint32_t words = FNDNodeWords(FNDWord(pos));
            if (pos + 4 * std::uint64_t(words) > FNDHP) Fail("a node runs past the heap");
            visit(pos, d);
            pos += 4 * words;
        }
    }

    // Collects the entry held in word 2 of each code-bearing node, in heap order. Duplicate
    // entries keep their first index and add no second Block; the blocks are then sorted by entry
    // for the binary search in BlockHolding.
    void BuildCodeTable() {
        ForEachNode([this](std::uint32_t node, const FNDDescriptor*) {
            if (FNDCodeTagP(*FNDWord(node))) m_Codes.push_back(FNDWord(node)[2]);
        });
        for (std::uint32_t k = 0; k < m_Codes.size(); ++k) {
            const std::uint32_t entry = m_Codes[k];
            if (m_FirstIndex.emplace(entry, k).second) {
                m_Blocks.push_back({entry, entry + FNDCodeBlock::OfEntry(entry)->CodeSz, k});
            }
        }
        std::sort(m_Blocks.begin(), m_Blocks.end(),
                  [](const Block& a, const Block& b) { return a.entry < b.entry; });
    }

    // Only registered descriptors may enter the table; a cell naming any other address stops the
    // dump.
    void Mark(const FNDDescriptor* d) {
        if (m_Registered.count(d) == 0) {
            Fail("no type has the descriptor %p", static_cast<const void*>(d));
        }
        m_Marked.insert(d);
    }
    // Only tag and type cells name a descriptor; heap references, fixnums and other words are
    // ignored.
    void MarkCell(FNDCell c) {
        if (FNDTagP(c) || FNDTypeP(c)) Mark(FNDDescriptorOf(c));
    }

    void BuildDescriptorTable() {
        ForEachNode([this](std::uint32_t node, const FNDDescriptor* d) {
            const FNDCell* words = FNDWord(node);
            Mark(d);
            if (Unsaveable(d, words[0])) {
                // The replacement type WriteNodes will write for this node must have a record too.
                Mark(FNDNodeWords(words) == 2 ? m_Free : FNDDescriptorOf(FNDTags.Vector));
            }
            // With PtrCount below zero the node is variable-sized: word 1 holds a fixnum count and
            // the cells start at word 2, so a count of 3 covers words 2 to 4.
            const std::uint32_t first = d->PtrCount < 0 ? 2 : 1;
            const std::uint32_t count =
                d->PtrCount < 0 ? std::uint32_t(FNDFixnumValue(words[1])) : d->PtrCount;
            for (std::uint32_t k = 0; k < count; ++k) MarkCell(words[first + k]);
        });
        MarkCell(m_Start);
        for (const Block& b : m_Blocks) {
            const FNDCodeBlock* block = FNDCodeBlock::OfEntry(b.entry);
            for (std::uint32_t k = 0; k < block->TRefSz; ++k)
                MarkCell(FNDReadSlot(block->TRefs()[k]));
        }
        // Type information may name further types.
        for (std::size_t before = 0; before != m_Marked.size();) {
            before = m_Marked.size();
            for (const FNDDescriptor* d :
                 std::vector<const FNDDescriptor*>(m_Marked.begin(), m_Marked.end())) {
                MarkCell(d->TypeInfo);
            }
        }
        // Indices follow the registration order of FNDFirstDescriptor, and they are the indices
        // Encode writes. Bit 0 of Flags is cleared on every registered descriptor, marked or not,
        // before any descriptor is written.
        for (FNDDescriptor* d = FNDFirstDescriptor(); d != nullptr; d = d->Next) {
            if (m_Marked.count(d) != 0) {
                m_Index.emplace(d, std::uint32_t(m_Descriptors.size()));
                m_Descriptors.push_back(d);
            }
            d->Flags &= ~1u;
        }
    }

    // Always little-endian, whatever the host's byte order.
    void Word(std::uint32_t w) {
        const char bytes[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
        m_Out->write(bytes, 4);
    }

    // Written with its NUL, which is how the reader finds its end; the error shows only the first
    // 40 characters.
    void Text(const char* text) {
        const std::size_t length = std::strlen(text);
        if (length > kMaxText) Fail("the text \"%.40s...\" is longer than 255 characters", text);
        m_Out->write(text, std::streamsize(length + 1));
    }

    // Tag and type cells become 4 * table index plus their kind bits, so index 5 with kind
    // 0x80000003 gives 0x80000017; heap references become byte offsets from FNDHBase with the low
    // two bits cleared, FNDHBase + 0x40 giving 0x40; every other cell is written as it is.
    std::uint32_t Encode(FNDCell c) {
        if (FNDTagP(c) || FNDTypeP(c)) {
            auto found = m_Index.find(FNDDescriptorOf(c));
            if (found == m_Index.end()) {
                Fail("the cell 0x%08X names no type", c);
            }
            return 4 * found->second + (c & 0xC0000003u);
        }
        if (FNDRefP(c)) {
            if (c < FNDHBase || c >= FNDHP) {
                Fail("the cell 0x%08X points outside the heap", c);
            }
            return (c - FNDHBase) & ~3u;
        }
        return c;
    }

    // The field order must match ReadDescriptors exactly; a function without text is written as
    // "FNDNULL", which the reader hands back to FNDInsertND.
    void WriteDescriptor(const FNDDescriptor* d) {
        Text(d->Name);
        Word(std::uint32_t(d->PtrCount));
        Word(d->RawCount);
        Word(d->Word4);
        Word(Encode(d->TypeInfo));
        Word(d->Flags);
        for (const FNDDesFunction& f : d->Functions) Text(f.Text != nullptr ? f.Text : "FNDNULL");
    }

    void WriteNodes() {
        // The stream's 32-bit address, which save functions get as their first argument.
        const std::uint32_t streamWord = FNDAddress(m_Out);
        ForEachNode([&](std::uint32_t node, const FNDDescriptor* d) {
            const FNDCell* words = FNDWord(node);
            const std::uint32_t size = FNDNodeWords(words);
            // The replacement keeps the node's size, so the offsets of every later node stay
            // valid: a two-word node becomes a free node, and a five-word node becomes a vector
            // tag, the fixnum 3 and three unbound cells.
            if (Unsaveable(d, words[0])) {
                FNDErrorOutput() << "Warning: No se puede guardar " << d->Name << std::endl;
                if (size == 2) {
                    Word(Encode(m_Free->Tag()));
                    Word(Encode(m_Free->Tag()));
                } else {
                    Word(Encode(FNDTags.Vector));
                    Word(FNDFixnum(std::int32_t(size - 2)));
                    for (std::uint32_t k = 2; k < size; ++k) Word(FNDUnboundCell);
                }
                return;
            }
            // The tag is encoded through the type table; the count word of a variable-sized node
            // is already a fixnum and is written unchanged.
            Word(Encode(words[0]));
            std::uint32_t at = 1;
            std::uint32_t cells = std::uint32_t(d->PtrCount);
            if (d->PtrCount < 0) {
                Word(words[1]);
                cells = std::uint32_t(FNDFixnumValue(words[1]));
                at = 2;
            }
            for (std::uint32_t k = 0; k < cells; ++k) Word(Encode(words[at + k]));
            // A code-bearing node's raw word is its entry; the block is written in its place, in
            // full even when shared, since the reader fills whichever copy it meets.
            if (FNDCodeTagP(words[0])) {
                WriteCodeRecord(words[at + cells]);
            } else if (d->Save != 0) {
                // Called through the active engine with (stream, node); a failure shows only in
                // the stream's state afterwards.
                MvlActiveEngine().Call(d->Save, {streamWord, node});
                if (!*m_Out) Fail("the save function of %s failed", d->Name);
            } else {
                // Without a save function the raw words are copied byte for byte.
                m_Out->write(reinterpret_cast<const char*>(words + at + cells),
                             std::streamsize(4 * d->RawCount));
            }
        });
    }

    // After the header comes a stream of items: a fixnum byte count followed by that many code
    // bytes, or one item per listed slot. The three slot tables are merged by address on the fly,
    // each assumed sorted; C reference entries carry the FNDRelativeRef flag, which is stripped
    // for the comparison.
    void WriteCodeRecord(std::uint32_t entry) {
        const FNDCodeBlock* block = FNDCodeBlock::OfEntry(entry);
        Word(m_FirstIndex.at(entry));
        Word(block->CodeSz);
        Word(block->CRefSz);
        Word(block->RefSz);
        Word(block->TRefSz);
        const std::uint32_t end = entry + block->CodeSz;
        const std::uint32_t *cRef = block->CRefs(), *cRefEnd = cRef + block->CRefSz;
        const std::uint32_t *ref = block->Refs(), *refEnd = ref + block->RefSz;
        const std::uint32_t *tRef = block->TRefs(), *tRefEnd = tRef + block->TRefSz;
        std::uint32_t at = entry;
        for (;;) {
            // The next listed slot: the smallest of the three tables' next entries.
            std::uint32_t slot = end;
            int table = -1;
            if (cRef != cRefEnd && (*cRef & ~FNDRelativeRef) < slot) {
                slot = *cRef & ~FNDRelativeRef;
                table = 0;
            }
            if (ref != refEnd && *ref < slot) {
                slot = *ref;
                table = 1;
            }
            if (tRef != tRefEnd && *tRef < slot) {
                slot = *tRef;
                table = 2;
            }
            // A slot below the current position means the tables overlap or are out of order; a
            // slot whose four bytes pass the code's end cannot be written as an item.
            if (slot < at || (table >= 0 && slot + 4 > end)) {
                Fail("the code at %p lists a slot out of order",
                     reinterpret_cast<void*>(std::uintptr_t(entry)));
            }
            // The bytes up to the slot go out as one run: from at = entry to a slot at entry + 6
            // this writes the fixnum 6 and six code bytes.
            if (slot > at) {
                Word(FNDFixnum(std::int32_t(slot - at)));
                m_Out->write(reinterpret_cast<const char*>(FNDWord(at)), slot - at);
            }
            // No table had an entry left: the last run up to the code's end has just been written.
            if (table < 0) break;
            const std::uint32_t value = FNDReadSlot(slot);
            if (table == 0) {
                // A relative slot holds a displacement from its own end, so its target is slot + 4
                // + value; the target is written, and the reader works the displacement out again
                // at the block's new address.
                const bool relative = (*cRef++ & FNDRelativeRef) != 0;
                Word(relative ? kRelativeItem : kAbsoluteItem);
                CReference(relative ? slot + 4 + value : value);
            } else {
                // Heap and type references are written as encoded cells; only the pointer of the
                // table the slot came from moves on.
                ++(table == 1 ? ref : tRef);
                Word(Encode(value));
            }
            at = slot + 4;
        }
    }

    // upper_bound finds the first block starting after the address, and the one before it holds
    // the address if it lies below that block's end. With blocks at 0x1000 (end 0x1040) and
    // 0x2000, 0x1010 falls in the first and 0x1050 in none.
    const Block* BlockHolding(std::uint32_t address) const {
        auto after = std::upper_bound(m_Blocks.begin(), m_Blocks.end(), address,
                                      [](std::uint32_t a, const Block& b) { return a < b.entry; });
        if (after == m_Blocks.begin()) return nullptr;
        const Block& b = *(after - 1);
        return address < b.end ? &b : nullptr;
    }

    // An address inside a dumped block becomes its block's first index and the offset from the
    // entry; any other address is written by the name KvGetValueName gives it, looked up once per
    // address and kept in m_Names.
    void CReference(std::uint32_t address) {
        if (const Block* b = BlockHolding(address)) {
            Word(b->firstIndex);
            Word(address - b->entry);
            return;
        }
        auto known = m_Names.find(address);
        if (known == m_Names.end()) {
            known = m_Names
                        .emplace(address,
                                 KvGetValueName(reinterpret_cast<void*>(std::uintptr_t(address))))
                        .first;
        }
        Word(kByName);
        Text(known->second);
    }

    // Only named values whose value lies inside a dumped code block are written, each with its C
    // reference; a single 0 byte, an empty text, ends the list.
    void WriteNamedValues() {
        for (KvValue* v = KvValue::First(); v != nullptr; v = v->Next()) {
            const auto value = reinterpret_cast<std::uintptr_t>(v->GetValue());
            if (value > 0xFFFFFFFFu || BlockHolding(std::uint32_t(value)) == nullptr) continue;
            Text(v->GetName());
            CReference(std::uint32_t(value));
        }
        m_Out->put(0);
    }

    std::string m_Path;
    FNDCell m_Start;
    std::ostream* m_Out = nullptr;
    const FNDDescriptor* m_Free = nullptr;
    std::unordered_set<const FNDDescriptor*> m_Registered, m_Marked;
    std::vector<const FNDDescriptor*> m_Descriptors;
    std::unordered_map<const FNDDescriptor*, std::uint32_t> m_Index;
    // The reader expects one size word and one code block per entry of this vector.
    std::vector<std::uint32_t> m_Codes;  // entry of each code-bearing node, heap order
    // Entry address to the index of the first node with that entry.
    std::unordered_map<std::uint32_t, std::uint32_t> m_FirstIndex;
    std::vector<Block> m_Blocks;  // distinct blocks by entry
    // Names found by KvGetValueName, by address, so each address is looked up once.
    std::unordered_map<std::uint32_t, const char*> m_Names;
};

// ---------------------------------------------------------------------------------------------
// Reading

// The file's bytes as an input buffer for the types' load functions.
class MemoryBuffer : public std::streambuf {
public:
    // The get area covers the file's remaining bytes; the const_cast only satisfies streambuf's
    // signature, the bytes are only read.
    void Set(const unsigned char* begin, const unsigned char* end) {
        char* b = const_cast<char*>(reinterpret_cast<const char*>(begin));
        setg(b, b, b + (end - begin));
    }
    // Where the last load function stopped reading, from which the reader goes on.
    const unsigned char* Position() const { return reinterpret_cast<const unsigned char*>(gptr()); }
};

// Reads the sections in the writer's order into a fresh part of the heap, checking each number
// before use; Commit makes the result live, and any exception before it runs Restore.
class Reader {
public:
    explicit Reader(const char* name) : m_Name(name) {}

    // The magic is checked before the heap is touched; the collection then runs before collections
    // are refused, and the old base and top are kept for Restore.
    FNDCell Run() {
        Load();
        if (m_Size < kMagicBytes || std::memcmp(m_Data.get(), kMagic, kMagicBytes) != 0) {
            throw KvExcepIOError("The \"%s\" is not a VEVAR object file", m_Path.c_str());
        }
        m_At = m_Data.get() + kMagicBytes;
        m_End = m_Data.get() + m_Size;

        FNDGC();
        detail::NoCollections noCollections;
        m_OldBase = FNDHBase;
        m_OldTop = FNDHP;
        FNDHBase = FNDHP;
        try {
            ReadCodeSizes();
            ReadDescriptors();
            ReadHeap();
            ReadNamedValues();
            const std::uint32_t startWord = Word();
            // The mark the writer puts in place of a start cell; no start cell means nothing to
            // check but the other references.
            if (startWord == kNoStartCell) {
                CheckReferences(0);
                return 0;
            }
            FNDCell start = startWord;
            // The start word is decoded like any cell and must then be a heap reference into the
            // dump.
            if (!Decode(start)) {
                Damaged("the start cell 0x%08X is not a cell of the dump", startWord);
            }
            if (!FNDRefP(start)) KvVerifyFun("FNDRefP(Start)", __FILE__, __LINE__, nullptr);
            CheckReferences(start);
            Commit();
            return start;
        } catch (...) {
            if (m_Restore) Restore();
            throw;
        }
    }

private:
    // A file type as the heap reader needs it. Plain nodes get their raw words copied, Code nodes
    // read a code record, Loaded nodes have a load function read them, and a single node of a
    // Refused type makes the file damaged.
    struct Type {
        FNDDescriptor* d;
        FNDCell tag;
        std::int32_t ptrCount;
        std::uint32_t rawCount;
        enum Kind { Plain, Code, Loaded, Refused } kind;
        detail::NativeRecord native;  // of the load function
    };
    // A block allocated from the size list; filled is set once a code record writes it, and Commit
    // frees the blocks no record filled.
    struct Code {
        FNDCodeBlock* block;
        std::uint32_t size;
        bool filled;
    };
    // A C reference into a block, checked only after the whole heap is read, since the record
    // filling that block may come later.
    struct PendingCodeRef {
        std::uint32_t index, offset;
    };

    [[noreturn]] void Damaged(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        FileError("Damaged dump file", m_Path, format, args);
    }

    std::size_t Left() const { return std::size_t(m_End - m_At); }

    // Takes a 64-bit count, so callers can multiply word counts by 4 without wrapping.
    void Need(std::uint64_t bytes) {
        if (bytes > Left()) Damaged("it ends too soon");
    }

    // memcpy reads the word from any byte position in the file's buffer.
    std::uint32_t Word() {
        Need(4);
        std::uint32_t w;
        std::memcpy(&w, m_At, 4);
        m_At += 4;
        return w;
    }

    // Looks for the NUL in at most 256 bytes; the text returned points into m_Data and stays valid
    // as long as the Reader. The message tells a file that ends from a text that is too long.
    const char* Text() {
        const std::size_t scan = std::min(Left(), kMaxText + 1);
        const void* nul = std::memchr(m_At, 0, scan);
        if (nul == nullptr) {
            Damaged(scan == Left() ? "it ends too soon" : "a text is longer than 255 characters");
        }
        const char* text = reinterpret_cast<const char*>(m_At);
        m_At = static_cast<const unsigned char*>(nul) + 1;
        return text;
    }

    // The whole file is read into memory; sizes above 0x7FFFFFFF are refused, a read interrupted
    // by a signal is retried, and a short read is an error.
    void Load() {
        if (!KvFindFilePath(m_Path, m_Name, nullptr)) {
            throw KvExcepFileNotFound("Error opening the file \"%s\"", m_Name.c_str());
        }
        const int fd = open(KvNativePath(m_Path).c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            if (fd >= 0) close(fd);
            throw KvExcepFileNotFound("Error opening the file \"%s\"", m_Path.c_str());
        }
        m_Size = std::size_t(info.st_size);
        if (info.st_size > 0x7FFFFFFF) {
            close(fd);
            throw KvExcepIOError("Damaged dump file \"%s\": it is too large", m_Path.c_str());
        }
        m_Data.reset(new unsigned char[m_Size + 1]);
        std::size_t got = 0;
        while (got < m_Size) {
            const ssize_t n = read(fd, m_Data.get() + got, m_Size - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += std::size_t(n);
        }
        close(fd);
        if (got != m_Size) throw KvExcepIOError("Error reading the file \"%s\"", m_Path.c_str());
    }

    void ReadCodeSizes() {
        const std::uint32_t count = Word();
        // Every size word must be in the file before any is read.
        Need(4 * std::uint64_t(count));
        // A block's record takes at least half its size in the file.
        std::uint64_t total = 0;
        m_Codes.reserve(count);
        std::vector<std::uint32_t> sizes(count);
        for (std::uint32_t& size : sizes) {
            size = Word();
            total += size;
            // A size must be a multiple of 4 and at least the header, so 19 and 22 are refused;
            // the running total is bounded by twice the file's size. Blocks are allocated only
            // after every size passes.
            if (size < kHeaderBytes || size % 4 != 0 || total > 2 * std::uint64_t(m_Size)) {
                Damaged("a code size of %u", size);
            }
        }
        for (std::uint32_t size : sizes) {
            m_Codes.push_back({static_cast<FNDCodeBlock*>(KvCodeAlloc(size)), size, false});
        }
    }

    void ReadDescriptors() {
        const std::uint32_t count = Word();
        // The smallest record is an empty name (1 byte), five words (20) and four empty texts (4),
        // 25 bytes, so a count over Left() / 25 cannot be right.
        if (count > Left() / 25) Damaged("%u types", count);  // a record takes 25 bytes or more
        m_Types.reserve(count);
        m_TypeInfo.reserve(count);
        for (std::uint32_t k = 0; k < count; ++k) {
            const char* name = Text();
            const auto ptrCount = std::int32_t(Word());
            const std::uint32_t rawCount = Word();
            const std::uint32_t word4 = Word();
            const std::uint32_t typeInfo = Word();
            const std::uint32_t flags = Word();
            const char* texts[4];
            for (const char*& text : texts) text = Text();
            // -1 is the variable-size mark; both counts stay below 2^24.
            if (ptrCount < -1 || ptrCount >= (1 << 24) || rawCount >= (1u << 24)) {
                Damaged("the type %s has %d cells and %u raw words", name, ptrCount, rawCount);
            }
            FNDDescriptor* existing = FNDFindDescriptor(name);
            // The type's state is kept only the first time its name appears, so Restore gives back
            // what it had before the read even when the file names it twice.
            if (existing != nullptr && m_Former.count(existing) == 0) {
                Former& former = m_Former[existing];
                former.typeInfo = existing->TypeInfo;
                for (int f = 0; f < 4; ++f) {
                    const char* text = existing->Functions[f].Text;
                    former.texts[f] = text != nullptr ? text : "FNDNULL";
                }
            }
            FNDDescriptor* d;
            try {
                // TypeInfo stays unbound until the heap's place is known; FNDInsertND compiles the
                // four texts, and a bad text throws from here.
                d = FNDInsertND(name, ptrCount, rawCount, word4, FNDUnboundCell, flags, texts[0],
                                texts[1], texts[2], texts[3]);
            } catch (...) {
                // A new type stays registered, with what its texts compiled to until the failure.
                if (existing == nullptr && (d = FNDFindDescriptor(name)) != nullptr) m_Former[d];
                throw;
            }
            if (existing == nullptr) m_Former[d];  // no functions, should the read fail
            // The file chooses these functions: only natives may be called as such.
            for (const FNDDesFunction& f : d->Functions) {
                detail::NativeRecord native;
                // Any compiled function with a target must be found by detail::FindNative, else
                // the file is damaged.
                if (f.Target != 0 && !detail::FindNative(f.Target + 1, native)) {
                    Damaged("the type %s names \"%s\", which is no native", name, f.Text);
                }
            }
            // Kept at index k, the index the file's cells use for this type; its TypeInfo stays
            // encoded until ReadHeap decodes it.
            m_Types.push_back(TypeOf(d));
            m_TypeInfo.push_back(typeInfo);
        }
    }

    // Tried in order: code-bearing tags first; then both cells and raw words; then a save
    // function, which makes the type Loaded only if its load function is a native taking one
    // argument word of type std::istream*; then raw words with a delete function. Whatever remains
    // is Plain.
    static Type TypeOf(FNDDescriptor* d) {
        Type t{d, d->Tag(), d->PtrCount, d->RawCount, Type::Plain, {}};
        if (FNDCodeTagP(t.tag)) {
            t.kind = Type::Code;
        } else if (t.ptrCount >= 1 && t.rawCount >= 1) {
            t.kind = Type::Refused;  // the collector would take its raw word for a code entry
        } else if (d->Save != 0) {
            // Load functions are natives reading a stream (the file's texts name them), called
            // directly, without the emulator.
            const bool reads = d->Load != 0 && detail::FindNative(d->Load + 1, t.native) &&
                               t.native.argumentWords == 1 && t.native.firstParameter != nullptr &&
                               *t.native.firstParameter == typeid(std::istream*);
            t.kind = reads ? Type::Loaded : Type::Refused;
        } else if (t.rawCount > 0 && d->Delete != 0) {
            t.kind = Type::Refused;
        }
        return t;
    }

    // Decodes a cell of the file in place; false for a word that no cell of a dump can be.
    bool Decode(std::uint32_t& w) const {
        // Tag and type cells carry a table index in bits 2 to 29: 0x80000017 names type 5 and
        // becomes that descriptor's address with the kind bits kept.
        const std::uint32_t kind = w & 0xC0000003u;
        if (kind == 0x80000003u || kind == 0x40000003u) {
            const std::uint32_t index = (w & 0x3FFFFFFCu) >> 2;
            if (index >= m_Types.size()) return false;
            w = FNDAddress(m_Types[index].d) | kind;
            return true;
        }
        // A heap reference has bit 31 and the low two bits clear; it must be an offset below the
        // heap's size and then has the new base added.
        if ((w & 0x80000003u) == 0) {
            if (w >= m_HeapBytes) return false;
            w += m_Base;
            return true;
        }
        return (w & 0x80000003u) != 0x80000000u;  // no forwarding marks outside a collection
    }

    // The heap is limited to 2^28 words, 1 GiB, and its space is checked before FNDAlloc so that a
    // refused read does not go through FNDAlloc.
    void ReadHeap() {
        const std::uint32_t words = Word();
        if (words >= (1u << 28)) Damaged("a heap of %u words", words);
        // Collections are refused: the dump must fit in the free part of the semispace (checked
        // here, so that a refused read does not raise the heap's wanted size).
        if (4 * std::uint64_t(words) > FNDHEnd - FNDHP) {
            throw KvExcepOutOfMemory("FNDAlloc:Out of heap space on node size %d", int(words));
        }
        FNDCell base;
        FNDAlloc(&base, words);
        m_Base = base;
        m_HeapBytes = 4 * words;
        // Now that the base and size are known, the TypeInfo words read with the descriptors can
        // be decoded.
        for (std::size_t k = 0; k < m_Types.size(); ++k) {
            std::uint32_t info = m_TypeInfo[k];
            if (!Decode(info)) Damaged("the type information of %s", m_Types[k].d->Name);
            m_Types[k].d->TypeInfo = info;
        }
        // One bit per heap word, 64 words per entry, plus one entry for the words past the last
        // multiple of 64.
        m_Starts.assign(words / 64 + 1, 0);
        MemoryBuffer buffer;
        detail::LowStream<std::istream> stream(&buffer);
        // The stream's 32-bit address, handed to every load function as its one argument.
        const std::uint32_t streamWord = stream.Word();

        FNDCell* heap = FNDWord(m_Base);
        m_Later.reserve(words / 16);
        std::uint32_t pos = 0;
        while (pos < words) {
            // The node's start bit is set before its cells are read, so a reference from later
            // nodes finds it as a start.
            m_Starts[pos / 64] |= std::uint64_t(1) << (pos % 64);
            const std::uint32_t encoded = Word();
            // A node must begin with an encoded tag; a type cell or any other word here means the
            // walk has lost its place.
            if ((encoded & 0xC0000003u) != 0x80000003u) {
                KvVerifyFun("FNDTagP(*Node)", __FILE__, __LINE__, nullptr);
                Damaged("heap word %u is not a node's tag", pos);
            }
            const std::uint32_t index = (encoded & 0x3FFFFFFCu) >> 2;
            if (index >= m_Types.size()) Damaged("heap word %u names type %u", pos, index);
            const Type& t = m_Types[index];
            if (t.kind == Type::Refused) Damaged("a node of type %s cannot be read", t.d->Name);
            FNDCell* node = heap + pos;
            node[0] = t.tag;
            std::uint32_t at = 1;
            std::uint32_t cells = std::uint32_t(t.ptrCount);
            if (t.ptrCount < 0) {
                const std::uint32_t count = Word();
                if (!FNDFixnumP(count) || FNDFixnumValue(count) < 0) {
                    Damaged("heap word %u: bad element count", pos);
                }
                node[1] = count;
                cells = std::uint32_t(FNDFixnumValue(count));
                at = 2;
            }
            // Counted in 64 bits, so a huge element count cannot wrap past the check against the
            // words left.
            const std::uint64_t size = std::uint64_t(at) + cells + t.rawCount;
            if (size > words - pos) Damaged("heap word %u: a node runs past the heap", pos);
            // ReadCells reads without checks of its own, so all its bytes must be present first.
            Need(4 * std::uint64_t(cells));
            ReadCells(node + at, cells, pos);
            FNDCell* raw = node + at + cells;
            switch (t.kind) {
                case Type::Code:
                    raw[0] = ReadCodeRecord();
                    break;
                case Type::Loaded: {
                    // The load function reads from the current position to the file's end; clear
                    // drops the state a previous load left on the stream.
                    buffer.Set(m_At, m_End);
                    stream->clear();
                    // The load function's result becomes the first raw word, and any further raw
                    // words are zeroed.
                    const std::uint32_t first = CallLoad(t, streamWord);
                    if (t.rawCount > 0) {
                        raw[0] = first;
                        std::memset(raw + 1, 0, 4 * std::size_t(t.rawCount - 1));
                    }
                    // Set before the stream check, so Restore also deletes what this load made
                    // when that check fails.
                    m_ReadTo = pos + std::uint32_t(size);  // what it made goes with the node
                    if (!*stream) Damaged("the load function of %s ran past the end", t.d->Name);
                    // Goes on from where the load function stopped reading.
                    m_At = buffer.Position();
                    break;
                }
                default:
                    if (t.rawCount > 0) {
                        Need(4 * std::uint64_t(t.rawCount));
                        std::memcpy(raw, m_At, 4 * std::size_t(t.rawCount));
                        m_At += 4 * std::size_t(t.rawCount);
                    }
                    break;
            }
            pos += std::uint32_t(size);
            m_ReadTo = pos;
        }
    }

    // Decodes `count` cells of the node that starts at heap word `pos` (the bytes are there).
    // A heap reference below the node is checked at once; the others once every node is read.
    void ReadCells(FNDCell* to, std::uint32_t count, std::uint32_t pos) {
        const unsigned char* from = m_At;
        const std::uint32_t heapBytes = m_HeapBytes, base = m_Base;
        for (std::uint32_t k = 0; k < count; ++k, from += 4) {
            std::uint32_t w;
            std::memcpy(&w, from, 4);
            switch (w & 3u) {
                case 0:
                    if ((w & 0x80000000u) != 0 || w >= heapBytes) {
                        m_At = from;
                        Damaged("heap word %u holds 0x%08X", std::uint32_t(to - FNDWord(base)) + k,
                                w);
                    }
                    if (w / 4 >= pos) {
                        m_Later.push_back(w / 4);
                    } else if ((m_Starts[w / 256] >> (w / 4 % 64) & 1) == 0) {
                        CheckWord(w / 4);
                    }
                    w += base;
                    break;
                case 3:
                    if ((w & 0xC0000000u) != 0 && !Decode(w)) {
                        m_At = from;
                        Damaged("heap word %u holds 0x%08X", std::uint32_t(to - FNDWord(base)) + k,
                                w);
                    }
                    break;
                default:  // fixnums, and words of no class (kept as they are)
                    break;
            }
            to[k] = w;
        }
        m_At = from;
    }

    // The native is invoked directly with a frame whose arguments are the stream word alone, and
    // its eax is the result. An I/O error that already names this file passes through unchanged;
    // other errors are reported as damage of this file.
    std::uint32_t CallLoad(const Type& t, std::uint32_t streamWord) {
        try {
            detail::NativeFrame frame;
            frame.args = &streamWord;
            t.native.invoker(t.native.function, frame);
            if (frame.badAddress) Damaged("the load function of %s", t.d->Name);
            return frame.eax;
        } catch (const KvExcepIOError& e) {
            if (std::strstr(e.what(), m_Path.c_str()) != nullptr) throw;
            Damaged("%s", e.what());
        } catch (const std::exception& e) {
            Damaged("%s", e.what());
        }
    }

    // The index names the block this node's entry lies in; the header's counts must add up exactly
    // to the size allocated for it, and the header is copied into the block with its fifth field
    // 0.
    std::uint32_t ReadCodeRecord() {
        const std::uint32_t index = Word();
        if (index >= m_Codes.size()) Damaged("code index %u", index);
        Code& code = m_Codes[index];
        FNDCodeBlock header{Word(), Word(), Word(), Word(), 0};
        if (header.CodeSz % 4 != 0 ||
            kHeaderBytes + std::uint64_t(header.CodeSz) +
                    4 * (std::uint64_t(header.CRefSz) + header.RefSz + header.TRefSz) !=
                code.size) {
            Damaged("the header of code %u does not match its size", index);
        }
        FNDCodeBlock* block = code.block;
        *block = header;
        code.filled = true;
        const std::uint32_t entry = block->EntryAddress();
        const std::uint32_t lim = entry + block->CodeSz;
        std::uint32_t* cRef = block->CRefs();
        std::uint32_t* ref = block->Refs();
        std::uint32_t* tRef = block->TRefs();
        std::uint32_t* const cRefEnd = cRef + block->CRefSz;
        std::uint32_t* const refEnd = ref + block->RefSz;
        std::uint32_t* const tRefEnd = tRef + block->TRefSz;
        auto refuse = [&](const char* check) {
            KvVerifyFun(check, __FILE__, __LINE__, nullptr);
            Damaged("code %u is not filled exactly", index);
        };
        std::uint32_t p = entry;
        // A run of k bytes must fit in what is left of the code; any other item fills one
        // four-byte slot. Slots are recorded in increasing address order, so the tables come out
        // sorted as WriteCodeRecord needs them for the next dump.
        while (p < lim) {
            const std::uint32_t item = Word();
            if (FNDFixnumP(item)) {
                const std::int32_t k = FNDFixnumValue(item);
                if (k < 0 || std::uint32_t(k) > lim - p) refuse("p==lim");
                Need(std::uint32_t(k));
                std::memcpy(FNDWord(p), m_At, std::uint32_t(k));
                m_At += k;
                p += std::uint32_t(k);
                continue;
            }
            if (lim - p < 4) refuse("p==lim");
            if (item == kAbsoluteItem || item == kRelativeItem) {
                if (cRef == cRefEnd) {
                    refuse("pCRef==(void***) ((char*) cb->Entry+cb->CodeSz)+cb->CRefSz");
                }
                const std::uint32_t target = ReadCReference();
                if (item == kAbsoluteItem) {
                    FNDWriteSlot(p, target);
                    *cRef++ = p;
                } else {
                    // A relative slot gets a displacement from its own end: target 0x5000 at p =
                    // 0x4010 gives 0x5000 - 0x4014 = 0xFEC.
                    FNDWriteSlot(p, target - (p + 4));
                    *cRef++ = p | FNDRelativeRef;
                }
            } else {
                std::uint32_t cell = item;
                if (!Decode(cell)) Damaged("code %u holds 0x%08X", index, item);
                // A decoded heap reference goes to the reference table, a tag or type cell to the
                // type-reference table; any other cell in a slot is refused.
                if (FNDRefP(cell)) {
                    if (ref == refEnd) {
                        refuse(
                            "pRef==(FNDCell**) "
                            "((char*) cb->Entry+cb->CodeSz)+cb->CRefSz+cb->RefSz");
                    }
                    *ref++ = p;
                } else if (FNDTagP(cell) || FNDTypeP(cell)) {
                    if (tRef == tRefEnd) {
                        refuse(
                            "pTRef==(FNDCell**) ((char*) "
                            "cb->Entry+cb->CodeSz)+cb->CRefSz+cb->RefSz+cb->TRefSz");
                    }
                    *tRef++ = p;
                } else {
                    Damaged("code %u holds 0x%08X in a slot", index, item);
                }
                FNDWriteSlot(p, cell);
            }
            p += 4;
        }
        // Each table must be filled exactly: the header's counts must equal the items of each
        // kind.
        if (cRef != cRefEnd) refuse("pCRef==(void***) ((char*) cb->Entry+cb->CodeSz)+cb->CRefSz");
        if (ref != refEnd) {
            refuse("pRef==(FNDCell**) ((char*) cb->Entry+cb->CodeSz)+cb->CRefSz+cb->RefSz");
        }
        if (tRef != tRefEnd) {
            refuse(
                "pTRef==(FNDCell**) ((char*) "
                "cb->Entry+cb->CodeSz)+cb->CRefSz+cb->RefSz+cb->TRefSz");
        }
        return entry;
    }

    // A value named by text is looked up once and cached in m_Values under a view of the file's
    // text; it must fit in a 32-bit slot. A code reference is bounded here by the block's
    // allocated size and later, in CheckReferences, by its CodeSz, which may not be known yet.
    std::uint32_t ReadCReference() {
        const std::uint32_t index = Word();
        if (index == kByName) {
            const char* name = Text();
            auto known = m_Values.find(name);
            if (known != m_Values.end()) return known->second;
            const auto value =
                reinterpret_cast<std::uintptr_t>(KvGetValue(const_cast<char*>(name)));
            if (value > 0xFFFFFFFFu) {
                throw KvException("Kv value \"%s\" out of reach of a 32-bit slot", name);
            }
            m_Values.emplace(name, std::uint32_t(value));
            return std::uint32_t(value);
        }
        const std::uint32_t offset = Word();
        if (index >= m_Codes.size() || offset >= m_Codes[index].size - kHeaderBytes) {
            Damaged("a reference to code %u at %u", index, offset);
        }
        m_PendingCodeRefs.push_back({index, offset});
        return m_Codes[index].block->EntryAddress() + offset;
    }

    // The list ends at an empty text; a name given twice is refused.
    void ReadNamedValues() {
        std::unordered_set<std::string_view> names;
        for (const char* name = Text(); *name != 0; name = Text()) {
            if (!names.insert(name).second) Damaged("the value %s is named twice", name);
            m_Named.emplace_back(name, ReadCReference());
        }
    }

    // The node that holds a heap word: its first word.
    std::uint32_t NodeStart(std::uint32_t word) const {
        std::size_t k = word / 64;
        std::uint64_t bits = m_Starts[k] & (~std::uint64_t(0) >> (63 - word % 64));
        while (bits == 0) bits = m_Starts[--k];  // word 0 starts a node
        return std::uint32_t(k * 64 + 63 - std::uint32_t(__builtin_clzll(bits)));
    }

    // A heap reference must name the tag or a cell of a node, with no word between them that
    // looks like a tag: that is how the collector finds the node.
    void CheckPointer(FNDCell c) const {
        if (!FNDRefP(c)) return;
        const std::uint32_t word = (c - m_Base) / 4;
        if (m_Starts[word / 64] >> (word % 64) & 1) return;
        CheckWord(word);
    }

    // The same for a heap word that starts no node.
    void CheckWord(std::uint32_t word) const {
        const std::uint32_t start = NodeStart(word);
        const FNDCell* node = FNDWord(m_Base) + start;
        const FNDDescriptor* d = FNDDescriptorOf(node[0]);
        const std::uint32_t cellsEnd =
            d->PtrCount < 0 ? 2 + std::uint32_t(FNDFixnumValue(node[1])) : 1 + d->PtrCount;
        bool bad = word - start >= cellsEnd;
        for (std::uint32_t k = 1; !bad && k <= word - start; ++k) bad = FNDTagP(node[k]);
        if (bad) {
            const_cast<Reader*>(this)->Damaged(
                "a reference to heap word %u is inside no node's cells", word);
        }
    }

    // Runs after every node and code record is read: code references are checked against the
    // filled blocks' CodeSz, then the start cell, the types' information, the heap references in
    // code slots and the deferred heap words.
    void CheckReferences(FNDCell start) {
        for (const PendingCodeRef& r : m_PendingCodeRefs) {
            const Code& code = m_Codes[r.index];
            if (!code.filled || r.offset >= code.block->CodeSz) {
                Damaged("a reference to code %u at %u", r.index, r.offset);
            }
        }
        if (start != 0) CheckPointer(start);
        for (const Type& t : m_Types) CheckPointer(t.d->TypeInfo);
        for (const Code& code : m_Codes) {
            if (!code.filled) continue;
            const std::uint32_t* refs = code.block->Refs();
            for (std::uint32_t k = 0; k < code.block->RefSz; ++k)
                CheckPointer(FNDReadSlot(refs[k]));
        }
        for (std::uint32_t word : m_Later) {
            if ((m_Starts[word / 64] >> (word % 64) & 1) == 0) CheckWord(word);
        }
    }

    void Commit() {
        for (const auto& [name, value] : m_Named) {
            // A name defined already is refused before any is defined, with the registry's
            // own error.
            if (KvExistValue(const_cast<char*>(name))) {
                KvValueSet(const_cast<char*>(name), reinterpret_cast<void*>(std::uintptr_t(value)));
            }
        }
        // From here on a failure no longer runs Restore.
        m_Restore = false;
        for (Code& code : m_Codes) {
            if (code.filled) {
                // A filled block is announced through MvlCodeWritten with its entry and size;
                // MvlAllCodeWritten follows once the values are set.
                MvlCodeWritten(code.block->EntryAddress(), code.block->CodeSz);
            } else {
                // The entry of a node that shares its first node's block.
                KvCodeFree(code.block);
            }
        }
        for (const auto& [name, value] : m_Named) {
            KvValueSet(const_cast<char*>(name), reinterpret_cast<void*>(std::uintptr_t(value)));
        }
        MvlAllCodeWritten();
    }

    // Runs only while m_Restore is true. Delete functions are called only for the nodes read
    // completely, and only for types with save and delete functions, whose raw words came from a
    // load function; their errors are swallowed so that the rest is still put back.
    void Restore() {
        // What load functions made for the nodes read so far goes with them.
        const FNDCell* heap = FNDWord(m_Base);
        for (std::uint32_t pos = 0; pos < m_ReadTo;) {
            const FNDCell node = m_Base + 4 * pos;
            const FNDDescriptor* d = FNDDescriptorOf(heap[pos]);
            if (!FNDCodeTagP(heap[pos]) && d->Save != 0 && d->Delete != 0) {
                try {
                    MvlActiveEngine().Call(d->Delete, {node});
                } catch (const std::exception&) {
                }
            }
            pos += FNDNodeWords(heap + pos);
        }
        // Every block is freed, filled or not, since none has been announced.
        for (const Code& code : m_Codes) KvCodeFree(code.block);
        for (const auto& [d, former] : m_Former) {
            try {
                FNDInsertND(d->Name, d->PtrCount, d->RawCount, d->Word4, former.typeInfo, d->Flags,
                            former.texts[0].c_str(), former.texts[1].c_str(),
                            former.texts[2].c_str(), former.texts[3].c_str());
            } catch (const std::exception&) {
                // They compiled before.
            }
        }
        // The heap's base and top go back to what Run saved, which drops every node the read
        // allocated.
        FNDHBase = m_OldBase;
        FNDHP = m_OldTop;
    }

    std::string m_Name, m_Path;
    std::unique_ptr<unsigned char[]> m_Data;
    std::size_t m_Size = 0;
    const unsigned char* m_At = nullptr;
    const unsigned char* m_End = nullptr;

    // Cleared by Commit; Run calls Restore on failure only while this is set.
    bool m_Restore = true;  // a failure must put the machine back
    std::uint32_t m_OldBase = 0, m_OldTop = 0;
    // What the types the read registered had before (new ones: no functions).
    struct Former {
        FNDCell typeInfo = FNDUnboundCell;
        std::string texts[4] = {"FNDNULL", "FNDNULL", "FNDNULL", "FNDNULL"};
    };
    // Keyed by descriptor, so each type the read registered is registered again once.
    std::unordered_map<FNDDescriptor*, Former> m_Former;

    std::vector<Code> m_Codes;
    std::vector<Type> m_Types;
    std::vector<std::uint32_t> m_TypeInfo;  // encoded, until H is known
    std::uint32_t m_Base = 0, m_HeapBytes = 0;
    std::uint32_t m_ReadTo = 0;           // heap words of the nodes read completely
    std::vector<std::uint64_t> m_Starts;  // the heap words that start a node
    std::vector<std::uint32_t> m_Later;   // heap words referred to before their node was read
    std::vector<PendingCodeRef> m_PendingCodeRefs;
    // The views point into m_Data, which lives as long as the Reader.
    std::unordered_map<std::string_view, std::uint32_t> m_Values;
    // Names point into m_Data; Commit sets each value through KvValueSet.
    std::vector<std::pair<const char*, std::uint32_t>> m_Named;
};

}  // namespace

// Each call makes its own Writer, whose tables last for this one dump.
void FNDWriteDump(const char* path, FNDCell start) {
    Writer(path, start).Run();
}

// The start cell read, or 0 for a dump written without one.
FNDCell FNDReadDump(const char* name) {
    return Reader(name).Run();
}
