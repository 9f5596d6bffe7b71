// Attribute trees: named, typed attributes addressed by paths of names separated by "/", with
// a binary stream form; attribute files (a tree with a file name and a 32-byte signature); and
// KvProject, the process-wide project file.
//
// A node owns its name, its children, its string and its raw block. A new node is empty; it
// turns into a tree the first time it is used as one, and into a leaf of another kind when a
// value is set. Children stand newest first.
//
// Stream form of a node (integers 32-bit little-endian, doubles 8-byte IEEE little-endian):
// name length, name bytes, type letter, payload: 'D' child count and the children in list
// order; 'R' size and bytes; 'I' int; 'r' double; 'S' length and bytes; 'E' nothing. Reading
// puts each child at the head of the list, so children come back in reverse stream order.
#pragma once

#include <iosfwd>

class KvAttribTree {
public:
    enum Type : int {
        AttrTree = 0,
        AttrRaw = 1,
        AttrInteger = 2,
        AttrReal = 3,
        AttrString = 4,
        AttrEmpty = 5,
    };

    // A new empty node; the name is copied. A null name throws KvException.
    explicit KvAttribTree(const char* name);
    ~KvAttribTree();
    KvAttribTree(const KvAttribTree&) = delete;
    KvAttribTree& operator=(const KvAttribTree&) = delete;

    Type GetType() const { return m_Type; }
    const char* GetName() const { return m_Name; }
    KvAttribTree* Next() const { return m_Next; }
    // The first child, or null; the node must be a tree or empty (and becomes a tree).
    KvAttribTree* First();

    // Paths are relative to this node; each component equals a child's whole name.
    // The node at the path, or null when a component is missing.
    KvAttribTree* Find(const char* path);
    // As Find; a missing node throws KvExcepNotFound.
    KvAttribTree& Found(const char* path);
    // As Find, creating the missing nodes on the way as empty nodes. Paths of more than
    // kMaxDepth components throw KvException before anything is created.
    KvAttribTree& Get(const char* path);
    // Creates the node at the path and the missing ones on the way; an existing node throws,
    // and so does a path of more than kMaxDepth components.
    KvAttribTree& Create(const char* path);
    // Deletes the node at the path with everything below it; a missing node is no error.
    void Delete(const char* path);
    // Releases children, string or raw block and makes the node empty.
    void Clean();

    // Getters: the node must be of the matching kind, else KvException "Type error".
    int GetInteger() const;
    double GetReal() const;
    void* GetRaw() const;
    unsigned GetRawSz() const;
    const char* GetString() const;
    int GetInteger(const char* path) { return Found(path).GetInteger(); }
    double GetReal(const char* path) { return Found(path).GetReal(); }
    void* GetRaw(const char* path) { return Found(path).GetRaw(); }
    unsigned GetRawSz(const char* path) { return Found(path).GetRawSz(); }
    const char* GetString(const char* path) { return Found(path).GetString(); }

    // Setters: allowed on an empty node or one of the same kind. The text is copied; a raw
    // block (made with new char[]) passes to the node, which releases the one it held.
    void Set(int value);
    void Set(double value);
    void Set(const char* text);
    void Set(void* block, unsigned size);
    void Set(const char* path, int value) { Get(path).Set(value); }
    void Set(const char* path, double value) { Get(path).Set(value); }
    void Set(const char* path, const char* text) { Get(path).Set(text); }
    void Set(const char* path, void* block, unsigned size) { Get(path).Set(block, size); }

    // Writes the node and everything below it in the stream form.
    void Write(std::ostream& out) const;
    // Replaces the node (name and contents) by one read from the stream. Damaged or truncated
    // data throws KvExcepIOError and leaves the node as it was.
    void Read(std::istream& in);

    // Deepest nesting the stream form accepts, on writing and on reading, and the most
    // components a path given to Get or Create may have.
    static constexpr int kMaxDepth = 1000;

protected:
    // Takes the other node's name and contents, releasing its own; the other is left empty.
    void TakeContents(KvAttribTree& other);

private:
    friend struct KvAttribTreeDetail;

    void Insert(KvAttribTree* node);
    // Makes the node a tree for a path operation, or throws the operation's message.
    void BecomeTree(const char* prefix, unsigned message);
    void ReleaseContents();

    KvAttribTree* m_Next;
    char* m_Name;
    Type m_Type;
    union {
        KvAttribTree* child;
        void* raw;
        int integer;
        double real;
        char* string;
    } m_Value;
    unsigned m_RawSz;
};

class KvAttribFile : public KvAttribTree {
public:
    // Root "/"; the signature is copied into its 32 bytes (zero-padded; null gives zeros), the
    // file name copied (null gives an empty one).
    KvAttribFile(const char* signature, const char* fileName);

    const char* GetName() const { return m_FileName; }
    // Names longer than 259 characters throw KvException.
    void SetName(const char* fileName);

    // Reads the file and remembers its path. A missing, foreign, truncated or damaged file
    // throws KvExcepIOError and leaves the tree and the file name as they were.
    void Read(const char* path);
    // Writes the file (a non-null path replaces the file name). The file is written beside the
    // target and renamed over it only once complete; a failure throws KvExcepIOError and leaves
    // the old file and the file name as they were.
    void Write(const char* path = nullptr);

    using KvAttribTree::Read;
    using KvAttribTree::Write;

private:
    char m_FileName[260];
    char m_Signature[32];
};

// The current project of the development environment and of the console host.
extern KvAttribFile KvProject;
