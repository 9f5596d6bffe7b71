/*
 * Implements attribute trees and attribute files. Each node holds a name, a type tag and a union
 * value, and its children form a singly linked list through m_Next, newest first. Find, Get,
 * Create and Delete all go through WalkPath, which makes each visited node a tree with BecomeTree,
 * matches whole component names, and then returns, creates or unlinks a node. WriteNode writes the
 * stream form recursively. Reader parses it into a detached node that TakeContents moves into
 * place only once parsing is complete, so a failed read changes nothing. KvAttribFile puts a
 * 32-byte signature and a version word before the tree and passes the whole image to ReplaceFile.
 */
#include "services/kernel/attrib.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/paths.h"
#include "services/platform/file.h"

// Built with no signature and no file name, so Write needs an explicit path until Read or SetName
// supplies one.
KvAttribFile KvProject(nullptr, nullptr);

// Helpers that reach KvAttribTree's private members; the header grants them access through a
// single friend declaration.
struct KvAttribTreeDetail {
    // A prefix and a string-table text joined as "%s %s"; the result is used as it stands.
    template <class Exception = KvException>
    [[noreturn]] static void Fail(const char* prefix, unsigned id, const char* arg = nullptr) {
        // The caller chooses the exception type: Found uses KvExcepNotFound and the Reader uses
        // KvExcepIOError.
        throw Exception("%s %s", prefix, KvFormatString(id, arg).c_str());
    }

    [[noreturn]] static void TypeError(const char* operation) {
        throw KvException("KvAttribTree::%s: %s", operation, KvLoadString(KV_IDS_TYPE_ERROR));
    }

    // Copies exactly length bytes and adds the terminator, so a path component that is not itself
    // NUL-terminated can become a name; the result is released with delete[].
    static char* Copy(const char* text, std::size_t length) {
        char* copy = new char[length + 1];
        std::memcpy(copy, text, length);
        copy[length] = '\0';
        return copy;
    }

    // The enumerator values index kLeaf, so the two must stay in the same order.
    enum class Walk { Find, Get, Create, Delete };

    // The path walk shared by Find, Get, Create and Delete.
    static KvAttribTree* WalkPath(KvAttribTree* node, const char* path, Walk walk) {
        // This is the message thrown when a node on the path is a leaf; Get shares Create's
        // message and Delete shares Find's.
        static constexpr struct {
            const char* prefix;
            unsigned message;
        } kLeaf[] = {
            {"KvAttribTree::Find: ", KV_IDS_ATTRIB_SEARCH},
            {"KvAttribTree::Get: ", KV_IDS_ATTRIB_CREATE},
            {"KvAttribTree::Create: ", KV_IDS_ATTRIB_CREATE},
            {"KvAttribTree::Delete: ", KV_IDS_ATTRIB_SEARCH},
        };
        const auto& leaf = kLeaf[static_cast<int>(walk)];
        // Nodes are created no deeper than a file can hold; checked before anything changes.
        if ((walk == Walk::Get || walk == Walk::Create) &&
            std::count(path, path + std::strlen(path), '/') >= KvAttribTree::kMaxDepth) {
            // The count is of slashes, so "a/b" has one slash and two components; with kMaxDepth
            // 1000, 999 slashes (1000 components) pass and 1000 slashes throw.
            throw KvException("%sattribute path deeper than %d levels", leaf.prefix,
                              KvAttribTree::kMaxDepth);
        }
        const char* component = path;
        for (;;) {
            // Even Find and Delete turn an empty node on the way into a tree as a side effect; a
            // leaf on the way throws with its own name.
            node->BecomeTree(leaf.prefix, leaf.message);
            const char* slash = std::strchr(component, '/');
            // For "ab/c" the first pass finds the slash at index 2, giving length 2; the last
            // component runs to the end of the string.
            const std::size_t length = slash != nullptr
                                           ? static_cast<std::size_t>(slash - component)
                                           : std::strlen(component);
            // Walking a pointer to the link itself lets Delete unlink a child by rewriting that
            // link, without tracking the previous node.
            KvAttribTree** link = &node->m_Value.child;
            // Insert does not check for duplicates, so names read from a stream may repeat; the
            // first match in list order, which is the newest inserted, wins.
            while (*link != nullptr && !SameName(**link, component, length))
                link = &(*link)->m_Next;
            KvAttribTree* child = *link;
            if (child != nullptr) {
                // Only the last component is acted on; an existing node in the middle of the path
                // is simply descended into.
                if (slash == nullptr) {
                    if (walk == Walk::Create) {
                        Fail("KvAttribTree::Create: ", KV_IDS_ATTRIB_DUPLICATED, path);
                    }
                    if (walk == Walk::Delete) {
                        *link = child->m_Next;
                        delete child;
                        return nullptr;
                    }
                    return child;
                }
            } else {
                // Find and Delete stop at the first missing component without creating anything.
                if (walk == Walk::Find || walk == Walk::Delete) return nullptr;
                // The constructor needs a NUL-terminated name, so a placeholder name is made and
                // then swapped for the bounded component.
                child = new KvAttribTree("");
                delete[] child->m_Name;
                child->m_Name = Copy(component, length);
                node->Insert(child);
                // A new node in the middle of the path stays empty here; the next pass's
                // BecomeTree makes it a tree.
                if (slash == nullptr) return child;
            }
            node = child;
            // With a trailing slash, as in "a/", the last component is empty, and it matches or
            // creates a child named "".
            component = slash + 1;
        }
    }

    static bool SameName(const KvAttribTree& node, const char* name, std::size_t length) {
        // strncmp alone would let the component "ab" match the name "abc"; the check for NUL at
        // length requires the whole name to match.
        return std::strncmp(node.m_Name, name, length) == 0 && node.m_Name[length] == '\0';
    }

    // Stream form ---------------------------------------------------------------------------

    static void PutInt(std::ostream& out, std::uint32_t value) {
        // The byte order is fixed whatever the host: 0x01020304 is written as 04 03 02 01.
        const char bytes[4] = {static_cast<char>(value), static_cast<char>(value >> 8),
                               static_cast<char>(value >> 16), static_cast<char>(value >> 24)};
        out.write(bytes, 4);
    }

    static void WriteNode(std::ostream& out, const KvAttribTree& node, int depth) {
        // A null name occurs on a node whose name TakeContents has taken away.
        if (node.m_Name == nullptr) {
            Fail("KvAttribTree::Write: ", KV_IDS_ATTRIB_WITHOUT_NAME);
        }
        // The root is depth 0. Reader applies the same limit, so anything that can be written can
        // also be read back.
        if (depth > KvAttribTree::kMaxDepth) {
            throw KvException("KvAttribTree::Write: attributes nested deeper than %d levels",
                              KvAttribTree::kMaxDepth);
        }
        const std::size_t nameLength = std::strlen(node.m_Name);
        PutInt(out, static_cast<std::uint32_t>(nameLength));
        out.write(node.m_Name, static_cast<std::streamsize>(nameLength));
        switch (node.m_Type) {
            case KvAttribTree::AttrTree: {
                out.put('D');
                // The list is walked twice because the stream puts the child count before the
                // children.
                std::uint32_t count = 0;
                for (const KvAttribTree* c = node.m_Value.child; c != nullptr; c = c->m_Next)
                    ++count;
                PutInt(out, count);
                for (const KvAttribTree* c = node.m_Value.child; c != nullptr; c = c->m_Next)
                    WriteNode(out, *c, depth + 1);
                break;
            }
            case KvAttribTree::AttrRaw:
                out.put('R');
                PutInt(out, node.m_RawSz);
                out.write(static_cast<const char*>(node.m_Value.raw), node.m_RawSz);
                break;
            case KvAttribTree::AttrInteger:
                out.put('I');
                // A negative int is written as its two's-complement bits; Reader's Int restores
                // the same value.
                PutInt(out, static_cast<std::uint32_t>(node.m_Value.integer));
                break;
            case KvAttribTree::AttrReal: {
                out.put('r');
                std::uint64_t bits;
                // memcpy copies the double's bit pattern without breaking aliasing rules; the low
                // word goes first, as Reader expects.
                std::memcpy(&bits, &node.m_Value.real, sizeof bits);
                PutInt(out, static_cast<std::uint32_t>(bits));
                PutInt(out, static_cast<std::uint32_t>(bits >> 32));
                break;
            }
            case KvAttribTree::AttrString: {
                out.put('S');
                // The written length stops at the first NUL.
                const std::size_t length = std::strlen(node.m_Value.string);
                PutInt(out, static_cast<std::uint32_t>(length));
                out.write(node.m_Value.string, static_cast<std::streamsize>(length));
                break;
            }
            case KvAttribTree::AttrEmpty:
                out.put('E');
                break;
        }
    }

    // Reads nodes from a stream, trusting nothing in it: every length is checked against the
    // bytes left (when the stream can tell) and read in pieces, so that a damaged length can
    // neither overrun anything nor allocate more than the data really holds.
    class Reader {
    public:
        // The bytes left are measured by seeking to the end and back. If tellg or seekg fails, the
        // reader stays unbounded and relies only on detecting short reads.
        explicit Reader(std::istream& in) : m_In(in) {
            const std::istream::pos_type start = in.tellg();
            if (start != std::istream::pos_type(-1) && in.seekg(0, std::ios::end)) {
                const std::istream::pos_type end = in.tellg();
                if (end != std::istream::pos_type(-1) && end >= start) {
                    m_Bounded = true;
                    m_Left = static_cast<std::uint64_t>(end - start);
                }
                in.seekg(start);
            }
            // This clears only a failbit left by a failed seek; eofbit and badbit are kept.
            in.clear(in.rdstate() & ~std::ios::failbit);
        }

        // Builds one detached node with its subtree; if anything throws, the unique_ptr releases
        // the partly built node.
        std::unique_ptr<KvAttribTree> Node(int depth) {
            if (depth > KvAttribTree::kMaxDepth) {
                throw KvExcepIOError("KvAttribTree::Read: attributes nested deeper than %d levels",
                                     KvAttribTree::kMaxDepth);
            }
            // A length with its top bit set comes back negative and is rejected.
            const std::int32_t nameLength = Int();
            if (nameLength < 0) {
                Fail<KvExcepIOError>("KvAttribTree::Read: ", KV_IDS_ATTRIB_WITHOUT_NAME);
            }
            auto node = std::make_unique<KvAttribTree>("");
            delete[] node->m_Name;
            // The name is nulled before Text runs, so that if Text throws, the destructor does not
            // delete[] the freed placeholder a second time.
            node->m_Name = nullptr;
            node->m_Name = Text(static_cast<std::uint32_t>(nameLength), "name");
            char letter;
            Bytes(&letter, 1);
            switch (letter) {
                case 'D': {
                    const std::int32_t count = Int();
                    // Each child takes at least its name length and its type letter.
                    if (count < 0) Damaged("child count", static_cast<std::uint32_t>(count));
                    // Each child needs at least 4 bytes of name length and 1 type letter, so a
                    // count of 1000 requires 5000 bytes left; this rejects a huge count before any
                    // recursion.
                    Need(5ull * static_cast<std::uint64_t>(count), "child list");
                    // The type is set before the children are read, so that if a later child
                    // throws, node's destructor releases the children already inserted.
                    node->m_Type = KvAttribTree::AttrTree;
                    for (std::int32_t i = 0; i < count; ++i)
                        node->Insert(Node(depth + 1).release());
                    break;
                }
                case 'R': {
                    // The size is taken as unsigned, so all 32 bits count; a raw block gets no
                    // terminator.
                    const std::uint32_t size = static_cast<std::uint32_t>(Int());
                    node->m_Value.raw = Text(size, "raw block", false);
                    node->m_RawSz = size;
                    node->m_Type = KvAttribTree::AttrRaw;
                    break;
                }
                case 'I':
                    node->m_Value.integer = Int();
                    node->m_Type = KvAttribTree::AttrInteger;
                    break;
                case 'r': {
                    // The low word comes first, matching WriteNode.
                    const std::uint64_t low = static_cast<std::uint32_t>(Int());
                    const std::uint64_t high = static_cast<std::uint32_t>(Int());
                    const std::uint64_t bits = low | high << 32;
                    std::memcpy(&node->m_Value.real, &bits, sizeof bits);
                    node->m_Type = KvAttribTree::AttrReal;
                    break;
                }
                case 'S': {
                    const std::int32_t length = Int();
                    if (length < 0) Damaged("string length", static_cast<std::uint32_t>(length));
                    node->m_Value.string = Text(static_cast<std::uint32_t>(length), "string");
                    node->m_Type = KvAttribTree::AttrString;
                    break;
                }
                // The node is already empty from its constructor.
                case 'E':
                    break;
                default:
                    throw KvExcepIOError("KvAttribTree::Read: KvAttribTree %s",
                                         KvLoadString(KV_IDS_UNKNOWN_TYPE));
            }
            return node;
        }

    private:
        [[noreturn]] static void Damaged(const char* what, std::uint32_t value) {
            // The value is shown as signed, so a rejected count appears as the negative number
            // read.
            throw KvExcepIOError("KvAttribTree::Read: damaged data: %s %d", what,
                                 static_cast<std::int32_t>(value));
        }

        // Unbounded streams skip this check, and Text's piecewise reading then limits what a false
        // length can allocate.
        void Need(std::uint64_t size, const char* what) const {
            if (m_Bounded && size > m_Left) {
                throw KvExcepIOError(
                    "KvAttribTree::Read: damaged data: %s of %llu bytes with %llu bytes left", what,
                    static_cast<unsigned long long>(size), static_cast<unsigned long long>(m_Left));
            }
        }

        void Bytes(char* out, std::size_t size) {
            m_In.read(out, static_cast<std::streamsize>(size));
            // A short read throws. m_Left drops only after a full read, so it always matches the
            // bytes really left.
            if (static_cast<std::size_t>(m_In.gcount()) != size) {
                throw KvExcepIOError("KvAttribTree::Read: the data ends too early");
            }
            if (m_Bounded) m_Left -= size;
        }

        std::int32_t Int() {
            unsigned char bytes[4];
            Bytes(reinterpret_cast<char*>(bytes), 4);
            // The top byte is widened to unsigned before the shift, because shifting a byte of
            // 0x80 or more left by 24 as an int would overflow.
            return static_cast<std::int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                             static_cast<std::uint32_t>(bytes[3]) << 24);
        }

        // A block of the given size (NUL-terminated for texts), made with new char[].
        char* Text(std::uint32_t size, const char* what, bool terminate = true) {
            Need(size, what);
            // Growing the buffer 64 KiB at a time means a false length on an unbounded stream
            // fails at the end of the data, after allocating at most one piece beyond what was
            // really read.
            static constexpr std::size_t kPiece = 1 << 16;
            std::string data;
            while (data.size() < size) {
                const std::size_t piece = std::min<std::size_t>(kPiece, size - data.size());
                const std::size_t at = data.size();
                data.resize(at + piece);
                Bytes(data.data() + at, piece);
            }
            // The size plus one is computed in size_t, so a size of 0xFFFFFFFF does not wrap round
            // to zero.
            char* block = new char[std::size_t{size} + (terminate ? 1 : 0)];
            std::memcpy(block, data.data(), size);
            if (terminate) block[size] = '\0';
            return block;
        }

        std::istream& m_In;
        bool m_Bounded = false;
        std::uint64_t m_Left = 0;
    };
};

using Detail = KvAttribTreeDetail;

KvAttribTree::KvAttribTree(const char* name)
    : m_Next(nullptr), m_Name(nullptr), m_Type(AttrEmpty), m_Value{}, m_RawSz(0) {
    // Fail throws before anything is allocated, with m_Name still null.
    if (name == nullptr) Detail::Fail("KvAttribTree::KvAttribTree", KV_IDS_NAME_NULL);
    m_Name = Detail::Copy(name, std::strlen(name));
}

KvAttribTree::~KvAttribTree() {
    ReleaseContents();
    // After TakeContents, m_Name may be null, and delete[] of null does nothing.
    delete[] m_Name;
}

// Shared by Clean, the destructor and TakeContents; it always leaves the node empty.
void KvAttribTree::ReleaseContents() {
    switch (m_Type) {
        case AttrTree: {
            // Without recursion, however deep the tree: a node's children join the list of
            // nodes still to release before the node itself goes.
            KvAttribTree* pending = m_Value.child;
            // Example: the children are A→B and A has a1→a2. A is taken and pending becomes B;
            // a2's next is set to B and pending becomes a1; A loses its children and is deleted;
            // then a1, a2 and B follow.
            while (KvAttribTree* node = pending) {
                pending = node->m_Next;
                if (node->m_Type == AttrTree && node->m_Value.child != nullptr) {
                    KvAttribTree* last = node->m_Value.child;
                    while (last->m_Next != nullptr) last = last->m_Next;
                    last->m_Next = pending;
                    pending = node->m_Value.child;
                    // Clearing the child link means deleting this node does not recurse into
                    // children that are now in the pending list.
                    node->m_Value.child = nullptr;
                }
                delete node;
            }
            break;
        }
        case AttrRaw:
            delete[] static_cast<char*>(m_Value.raw);
            break;
        case AttrString:
            delete[] m_Value.string;
            break;
        default:
            break;
    }
    m_Value = {};
    m_RawSz = 0;
    m_Type = AttrEmpty;
}

// m_Next is left untouched, so the node keeps its place in its parent's list. The other node is
// left without a name, and writing it would then throw.
void KvAttribTree::TakeContents(KvAttribTree& other) {
    ReleaseContents();
    delete[] m_Name;
    m_Name = other.m_Name;
    m_Type = other.m_Type;
    m_Value = other.m_Value;
    m_RawSz = other.m_RawSz;
    other.m_Name = nullptr;
    other.m_Type = AttrEmpty;
    other.m_Value = {};
    other.m_RawSz = 0;
}

// Only empty and tree nodes pass; any leaf throws the caller's message, formatted with its name.
void KvAttribTree::BecomeTree(const char* prefix, unsigned message) {
    if (m_Type == AttrEmpty) {
        m_Type = AttrTree;
        m_Value.child = nullptr;
    } else if (m_Type != AttrTree) {
        Detail::Fail(prefix, message, m_Name);
    }
}

// Inserts at the head in constant time, with no check for duplicate names.
void KvAttribTree::Insert(KvAttribTree* node) {
    BecomeTree("KvAttribTree::Insert: ", KV_IDS_ATTRIB_INSERT);
    node->m_Next = m_Value.child;
    m_Value.child = node;
}

// Calling this on an empty node makes it a tree, so it can change the node's type.
KvAttribTree* KvAttribTree::First() {
    BecomeTree("KvAttribTree::First: ", KV_IDS_ATTRIB_CHILD);
    return m_Value.child;
}

KvAttribTree* KvAttribTree::Find(const char* path) {
    return Detail::WalkPath(this, path, Detail::Walk::Find);
}

KvAttribTree& KvAttribTree::Found(const char* path) {
    KvAttribTree* node = Find(path);
    if (node == nullptr) {
        Detail::Fail<KvExcepNotFound>("KvAttribTree::Found: ", KV_IDS_ATTRIB_NOT_FOUND, path);
    }
    return *node;
}

// Get never returns null from WalkPath; it either returns a node or throws.
KvAttribTree& KvAttribTree::Get(const char* path) {
    return *Detail::WalkPath(this, path, Detail::Walk::Get);
}

KvAttribTree& KvAttribTree::Create(const char* path) {
    return *Detail::WalkPath(this, path, Detail::Walk::Create);
}

// The walk's result is always null for Delete, whether or not a node was found.
void KvAttribTree::Delete(const char* path) {
    Detail::WalkPath(this, path, Detail::Walk::Delete);
}

void KvAttribTree::Clean() {
    ReleaseContents();
}

// Each getter checks the type tag first, because reading the wrong union member would reinterpret
// another kind's bits.
int KvAttribTree::GetInteger() const {
    if (m_Type != AttrInteger) Detail::TypeError("GetInteger");
    return m_Value.integer;
}

double KvAttribTree::GetReal() const {
    if (m_Type != AttrReal) Detail::TypeError("GetReal");
    return m_Value.real;
}

void* KvAttribTree::GetRaw() const {
    if (m_Type != AttrRaw) Detail::TypeError("GetRaw");
    return m_Value.raw;
}

unsigned KvAttribTree::GetRawSz() const {
    if (m_Type != AttrRaw) Detail::TypeError("GetRawSz");
    return m_RawSz;
}

const char* KvAttribTree::GetString() const {
    if (m_Type != AttrString) Detail::TypeError("GetString");
    return m_Value.string;
}

void KvAttribTree::Set(int value) {
    if (m_Type != AttrEmpty && m_Type != AttrInteger) Detail::TypeError("Set");
    m_Type = AttrInteger;
    m_Value.integer = value;
}

void KvAttribTree::Set(double value) {
    if (m_Type != AttrEmpty && m_Type != AttrReal) Detail::TypeError("Set");
    m_Type = AttrReal;
    m_Value.real = value;
}

void KvAttribTree::Set(const char* text) {
    if (m_Type != AttrEmpty && m_Type != AttrString) Detail::TypeError("Set");
    // A null text is stored as an empty string.
    if (text == nullptr) text = "";
    char* copy = Detail::Copy(text, std::strlen(text));  // before releasing: text may be ours
    if (m_Type == AttrString) delete[] m_Value.string;
    m_Type = AttrString;
    m_Value.string = copy;
}

void KvAttribTree::Set(void* block, unsigned size) {
    if (m_Type != AttrEmpty && m_Type != AttrRaw) Detail::TypeError("Set");
    // Passing the block the node already holds keeps it; any other block replaces the old one,
    // which is freed, and the node owns the new block from then on.
    if (m_Type == AttrRaw && m_Value.raw != block) delete[] static_cast<char*>(m_Value.raw);
    m_Type = AttrRaw;
    m_Value.raw = block;
    m_RawSz = size;
}

void KvAttribTree::Write(std::ostream& out) const {
    Detail::WriteNode(out, *this, 0);
}

// Replaces the name too, but m_Next is kept.
void KvAttribTree::Read(std::istream& in) {
    Detail::Reader reader(in);
    std::unique_ptr<KvAttribTree> node = reader.Node(0);
    TakeContents(*node);
}

// ---------------------------------------------------------------------------------------------

KvAttribFile::KvAttribFile(const char* signature, const char* fileName) : KvAttribTree("/") {
    // The constructor zeroes all 32 bytes first, so a short signature is padded with zeros.
    std::memset(m_Signature, 0, sizeof m_Signature);
    // All 32 bytes may be used: the signature need not end in NUL.
    if (signature != nullptr)
        std::memcpy(m_Signature, signature, strnlen(signature, sizeof m_Signature));
    m_FileName[0] = '\0';
    if (fileName != nullptr) SetName(fileName);
}

void KvAttribFile::SetName(const char* fileName) {
    const std::size_t length = std::strlen(fileName);
    // The length must be below 260 to leave room for the terminator.
    if (length >= sizeof m_FileName) {
        throw KvException("KvAttribFile::SetName: file name longer than %zu characters: %s",
                          sizeof m_FileName - 1, fileName);
    }
    // memmove is used because the name passed in may be m_FileName itself, as when GetName() is
    // passed back.
    std::memmove(m_FileName, fileName, length + 1);
}

void KvAttribFile::Read(const char* path) {
    if (path == nullptr || path[0] == '\0') {
        throw KvExcepIOError("KvAttribFile::Read: %s", KvLoadString(KV_IDS_FILENAME_NEEDED));
    }
    // This check makes sure the SetName call after TakeContents cannot throw once the contents
    // have already been replaced.
    if (std::strlen(path) >= sizeof m_FileName) {
        throw KvExcepIOError("KvAttribFile::Read: file name longer than %zu characters: %s",
                             sizeof m_FileName - 1, path);
    }
    // errno is cleared so that a stale value is not reported, since ifstream need not set it.
    errno = 0;
    std::ifstream in(KvNativePath(path), std::ios::binary);
    if (!in) {
        throw KvExcepIOError("KvAttribFile::Read: cannot open %s: %s", path,
                             errno != 0 ? std::strerror(errno) : "unknown error");
    }
    char signature[sizeof m_Signature] = {};
    in.read(signature, sizeof signature);
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    // strncmp stops at the first NUL where both sides match, so only the bytes up to the
    // signature's first NUL are compared.
    if (got != sizeof signature || std::strncmp(signature, m_Signature, sizeof signature) != 0) {
        // Shows the bytes read, up to the first NUL or as many as were actually read.
        const std::string shown(signature, strnlen(signature, got));
        throw KvExcepIOError("KvAttribFile::Read: %s",
                             KvFormatString(KV_IDS_FILE_FORMAT, path, shown.c_str()).c_str());
    }
    // The four version bytes are read past without being examined.
    char version[4];
    if (!in.read(version, sizeof version)) {
        throw KvExcepIOError("KvAttribFile::Read: %s: the file ends before its contents", path);
    }
    std::unique_ptr<KvAttribTree> root;
    // Parse errors of KvException type are rethrown as KvExcepIOError with the path prepended.
    try {
        Detail::Reader reader(in);
        root = reader.Node(0);
    } catch (const KvException& e) {
        throw KvExcepIOError("KvAttribFile::Read: %s: %s", path, e.what());
    }
    // The name is set last, only once the contents have been taken.
    TakeContents(*root);
    SetName(path);
}

void KvAttribFile::Write(const char* path) {
    if (path != nullptr && std::strlen(path) >= sizeof m_FileName) {
        throw KvException("KvAttribFile::Write: file name longer than %zu characters: %s",
                          sizeof m_FileName - 1, path);
    }
    // A null path means the current file name is used.
    const std::string target = path != nullptr ? path : m_FileName;
    if (target.empty()) {
        throw KvException("KvAttribFile::Write: %s", KvLoadString(KV_IDS_FILENAME_NEEDED));
    }
    // The whole image is built in memory first, so a throw from WriteNode leaves the file
    // untouched.
    std::ostringstream image;
    image.write(m_Signature, sizeof m_Signature);
    Detail::PutInt(image, 1);
    // The qualification selects the tree's stream Write rather than this class's Write(path).
    KvAttribTree::Write(image);
    const std::string bytes = image.str();
    std::string error;
    if (!detail::ReplaceFile(KvNativePath(target), bytes.data(), bytes.size(), error)) {
        throw KvExcepIOError("KvAttribFile::Write: cannot write %s: %s", target.c_str(),
                             error.c_str());
    }
    // The file name changes only after ReplaceFile has succeeded.
    SetName(target.c_str());
}
