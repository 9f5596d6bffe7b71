/*
 * Tests KvAttribTree, a tree of named, typed attributes addressed by slash-separated paths, along
 * with KvAttribFile and the global KvProject, which store such a tree in a file after a 32-byte
 * signature. The helpers build the expected little-endian stream bytes (Int, Named) and read files
 * and folders back. This lets tests compare serialised forms byte for byte and count what a write
 * leaves behind. Each failure test checks the exact or partial message and also checks that the
 * tree, its name and the file on disk are unchanged after a refused read or write.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "services/kernel/attrib.h"
#include "services/kernel/exception.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Follows the First/Next sibling chain, so the returned names are in chain order; tests use this
// to pin down which order Create and Read leave children in.
std::vector<std::string> ChildNames(KvAttribTree& node) {
    std::vector<std::string> names;
    for (KvAttribTree* child = node.First(); child != nullptr; child = child->Next())
        names.push_back(child->GetName());
    return names;
}

// Two trees with equal Serialised strings have the same names, values and child order, so tests
// use this to compare whole trees.
std::string Serialised(const KvAttribTree& node) {
    std::ostringstream out;
    node.Write(out);
    return out.str();
}

// Little-endian pieces of the stream form.
std::string Int(std::int32_t value) {
    // The value is shifted as unsigned so negative numbers stay defined: Int(1) gives 01 00 00 00
    // and Int(-1) gives FF FF FF FF.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>(static_cast<std::uint32_t>(value) >> (8 * i));
    return bytes;
}
// A node header is the name length as Int, then the name bytes, then one type letter: Named("/",
// 'D') is 01 00 00 00 '/' 'D'. In the expected file bytes, 'D' tree headers are followed by a
// child count and 'S' string headers by a length and the text.
std::string Named(const std::string& name, char type) {
    return Int(name.size()) + name + type;
}

// The names in a folder, sorted.
std::vector<std::string> Entries(const kvtest::TempDir& folder) {
    // Sorted because directory_iterator gives no fixed order.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Reads in binary, so the bytes compare exactly with the built expectations.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void PutFile(const std::string& path, const std::string& bytes) {
    // The temporary stream truncates the file, writes the bytes unchanged and closes at the end of
    // the statement, before the next Read opens it.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(KvAttribTree, PathsCreateFindAndDeleteNodes) {
    KvAttribTree root("/");
    // Get creates every missing step: the steps in between become trees and the last one an empty
    // leaf.
    KvAttribTree& c = root.Get("a/b/c");
    EXPECT_STREQ(c.GetName(), "c");
    EXPECT_EQ(c.GetType(), KvAttribTree::AttrEmpty);
    EXPECT_EQ(root.Find("a")->GetType(), KvAttribTree::AttrTree);
    EXPECT_EQ(root.Find("a/b")->GetType(), KvAttribTree::AttrTree);
    EXPECT_EQ(&root.Get("a/b/c"), &c);
    EXPECT_EQ(root.Find("a/b/c"), &c);
    EXPECT_EQ(&root.Found("a").Found("b/c"), &c);
    EXPECT_EQ(root.Find("a/x/c"), nullptr);

    // Create refuses a path that already exists, even one made implicitly by Get.
    EXPECT_EQ(ThrownMessage([&] { root.Create("a/b"); }),
              "KvAttribTree::Create:  Attribute a/b duplicated");
    KvAttribTree& d = root.Create("a/d");
    EXPECT_EQ(root.Find("a/d"), &d);
    // The new child d comes before b, so a created child is put at the head of the chain.
    EXPECT_EQ(ChildNames(*root.Find("a")), (std::vector<std::string>{"d", "b"}));

    try {
        root.Found("a/x");
        ADD_FAILURE() << "nothing thrown";
    } catch (const KvExcepNotFound& e) {
        EXPECT_STREQ(e.what(), "KvAttribTree::Found:  Attribute a/x not found");
    }

    // Deleting b also removes c beneath it.
    root.Delete("a/b");
    EXPECT_EQ(root.Find("a/b/c"), nullptr);
    root.Delete("a/nothing/here");  // a missing node is no error
    EXPECT_EQ(ChildNames(*root.Find("a")), std::vector<std::string>{"d"});
    // Clean drops all children and returns the node itself to the empty type.
    root.Clean();
    EXPECT_EQ(root.GetType(), KvAttribTree::AttrEmpty);
    EXPECT_EQ(root.Find("a"), nullptr);
}

TEST(KvAttribTree, LeavesOnThePathAndWrongTypesAreReported) {
    KvAttribTree root("/");
    root.Set("x", 5);
    std::unique_ptr<char[]> block(new char[1]);  // refused, so it stays ours
    // Each action must throw exactly its message. Once x holds an integer, paths through it, child
    // access and getters or setters of any other kind all fail, and so does Set with a value on a
    // node that is a tree.
    const struct {
        std::function<void()> action;
        const char* message;
    } cases[] = {
        {[&] { root.Find("x/y"); }, "KvAttribTree::Find:  Error searching in attribute x"},
        {[&] { root.Get("x/y"); }, "KvAttribTree::Get:  Error creating in attribute x"},
        {[&] { root.Create("x/y"); }, "KvAttribTree::Create:  Error creating in attribute x"},
        {[&] { root.Delete("x/y"); }, "KvAttribTree::Delete:  Error searching in attribute x"},
        {[&] { root.Found("x").First(); },
         "KvAttribTree::First:  Attribute x child cannot be read"},
        {[&] { root.Set("x", "text"); }, "KvAttribTree::Set: Type error"},
        {[&] { root.Set("x", 1.5); }, "KvAttribTree::Set: Type error"},
        {[&] { root.Set("x", block.get(), 1); }, "KvAttribTree::Set: Type error"},
        {[&] { root.GetReal("x"); }, "KvAttribTree::GetReal: Type error"},
        {[&] { root.GetString("x"); }, "KvAttribTree::GetString: Type error"},
        {[&] { root.GetRaw("x"); }, "KvAttribTree::GetRaw: Type error"},
        {[&] { root.GetRawSz("x"); }, "KvAttribTree::GetRawSz: Type error"},
        {[&] { root.Set("s", "t"), root.GetInteger("s"); }, "KvAttribTree::GetInteger: Type error"},
        {[&] { root.Set(1); }, "KvAttribTree::Set: Type error"},  // a tree takes no value
        {[&] { KvAttribTree unnamed(nullptr); },
         "KvAttribTree::KvAttribTree The name cannot be null"},
    };
    // Only Set with an integer succeeded, so the stored 5 must be intact after all the failed
    // attempts.
    for (const auto& c : cases) EXPECT_EQ(ThrownMessage(c.action), c.message);
    EXPECT_EQ(root.GetInteger("x"), 5);
    root.Set("x", 6);  // the same kind may be set again
    EXPECT_EQ(root.GetInteger("x"), 6);
}

TEST(KvAttribTree, ChildrenAreNewestFirstAndComeBackInStreamOrder) {
    KvAttribTree root("/");
    for (const char* name : {"p", "q", "r"}) root.Create(name);
    // Each Create prepends, so the names come out as r, q, p.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"r", "q", "p"}));

    std::stringstream stream(Serialised(root));
    KvAttribTree copy("other");
    copy.Set("old", 1);
    // Read replaces everything: the name becomes "/", the old child is gone, and after one write
    // and read the children are p, q, r, the reverse of the chain in memory.
    copy.Read(stream);
    EXPECT_STREQ(copy.GetName(), "/");
    EXPECT_EQ(ChildNames(copy), (std::vector<std::string>{"p", "q", "r"}));
}

TEST(KvAttribTree, EveryKindSurvivesWritingAndReading) {
    KvAttribTree root("/");
    // Set takes the block over once it accepts it, so the block is not freed here; it stays valid
    // while root lives, for the memcmp below.
    char* block = new char[100];
    for (int i = 0; i < 100; ++i) block[i] = static_cast<char>(i * 7);
    root.Set("raw", block, 100);
    root.Set("int", -123456);
    root.Set("real", -0.1);
    // A multibyte UTF-8 text, so the string must keep its bytes and not its character count.
    root.Set("text", "señal");
    root.Set("text", root.GetString("text"));  // setting its own text again is safe
    root.Get("empty");
    root.Set("deep/er/leaf", 1);

    std::stringstream stream(Serialised(root));
    KvAttribTree copy("x");
    copy.Read(stream);
    ASSERT_EQ(copy.GetRawSz("raw"), 100u);
    EXPECT_EQ(std::memcmp(copy.GetRaw("raw"), block, 100), 0);
    EXPECT_EQ(copy.GetInteger("int"), -123456);
    // Exact equality: the stream must keep every bit of the double.
    EXPECT_EQ(copy.GetReal("real"), -0.1);
    EXPECT_STREQ(copy.GetString("text"), "señal");
    EXPECT_EQ(copy.Found("empty").GetType(), KvAttribTree::AttrEmpty);
    EXPECT_EQ(copy.GetInteger("deep/er/leaf"), 1);
    // Read back twice, children come back in their first order: the same bytes again.
    KvAttribTree again("y");
    std::stringstream second(Serialised(copy));
    again.Read(second);
    // Two write-and-read cycles reverse the child order twice, which brings back the original
    // bytes.
    EXPECT_EQ(Serialised(again), Serialised(root));
}

// A project holding Morvel/DumpFile = a.mvd, byte for byte.
TEST(KvProject, FileBytes) {
    kvtest::TempDir folder;
    const std::string path = folder / "p.kdp";
    // KvProject is process-wide, so the test cleans it first and at the end cleans it and resets
    // its name, leaving nothing for other tests.
    KvProject.Clean();
    KvProject.Set("Morvel/DumpFile", "a.mvd");
    KvProject.Write(path.c_str());
    // Writing to a path also gives the project that path as its name.
    EXPECT_STREQ(KvProject.GetName(), path.c_str());

    // The expected bytes are 32 zero bytes for the signature and a four-byte 1, then the root "/"
    // with one child, then Morvel with one child, then the string DumpFile of 5 bytes. The root is
    // written as "/" even though the project's name is the path.
    const std::string expected = std::string(32, '\0') + Int(1) +  //
                                 Named("/", 'D') + Int(1) +        //
                                 Named("Morvel", 'D') + Int(1) +   //
                                 Named("DumpFile", 'S') + Int(5) + "a.mvd";
    EXPECT_EQ(FileBytes(path), expected);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"p.kdp"});  // no temporary left

    KvProject.Clean();
    KvProject.Read(path.c_str());
    EXPECT_STREQ(KvProject.GetString("Morvel/DumpFile"), "a.mvd");
    KvProject.Clean();
    KvProject.SetName("");
}

TEST(KvAttribFile, ChildrenOrderAcrossAFile) {
    kvtest::TempDir folder;
    const std::string path = folder / "order.kdp";
    KvAttribFile file("KVSIG", nullptr);
    for (const char* name : {"p", "q", "r"}) file.Create(name);
    // In memory the chain is newest first, just as in a bare tree.
    EXPECT_EQ(ChildNames(file), (std::vector<std::string>{"r", "q", "p"}));
    file.Write(path.c_str());
    KvAttribFile read("KVSIG", nullptr);
    read.Read(path.c_str());
    // After a file round trip the children are in creation order again.
    EXPECT_EQ(ChildNames(read), (std::vector<std::string>{"p", "q", "r"}));
    EXPECT_STREQ(read.GetName(), path.c_str());
}

TEST(KvAttribFile, SignaturesMustMatch) {
    kvtest::TempDir folder;
    const std::string path = folder / "sig.kdp";
    KvAttribFile writer("OTHER", nullptr);
    writer.Set("a", 1);
    writer.Write(path.c_str());

    KvAttribFile reader("KVSIG", nullptr);
    try {
        reader.Read(path.c_str());
        ADD_FAILURE() << "nothing thrown";
    } catch (const KvExcepIOError& e) {
        // The message names the path and the signature found in the file.
        EXPECT_EQ(std::string(e.what()),
                  "KvAttribFile::Read: File format " + path + " erroneous OTHER");
    }
    // The project's zero signature accepts only a file whose first byte is 0.
    EXPECT_THROW(KvProject.Read(path.c_str()), KvExcepIOError);
    EXPECT_STREQ(KvProject.GetName(), "");

    // A full 32-byte signature need not end in NUL.
    const std::string full(32, 'S');
    KvAttribFile fullWriter(full.c_str(), nullptr);
    fullWriter.Write(path.c_str());
    // The signature fills exactly the first 32 bytes, with no terminator added.
    EXPECT_EQ(FileBytes(path).substr(0, 32), full);
    KvAttribFile fullReader(full.c_str(), nullptr);
    fullReader.Read(path.c_str());
}

TEST(KvAttribFile, WritingNeedsANameAndReportsFailures) {
    KvAttribFile file("KVSIG", nullptr);
    // With no argument and no name set, Write has no file to write to.
    EXPECT_EQ(ThrownMessage([&] { file.Write(); }), "KvAttribFile::Write: Filename is needed");

    kvtest::TempDir folder;
    const std::string good = folder / "good.kdp";
    file.Set("a", 1);
    file.Write(good.c_str());
    const std::string before = FileBytes(good);

    // A target that cannot be replaced: the error names it; the old name and file stay.
    mkdir((folder / "dir.kdp").c_str(), 0755);
    // Both a directory and a file in a missing folder must fail, and the name must still be
    // good.kdp after each failure.
    for (const std::string& bad : {(folder / "dir.kdp"), (folder / "missing/x.kdp")}) {
        try {
            file.Write(bad.c_str());
            ADD_FAILURE() << "nothing thrown for " << bad;
        } catch (const KvExcepIOError& e) {
            EXPECT_THAT(e.what(), StartsWith("KvAttribFile::Write: cannot write " + bad + ": "));
        }
        EXPECT_STREQ(file.GetName(), good.c_str());
    }
    EXPECT_EQ(FileBytes(good), before);
    EXPECT_EQ(Entries(folder).size(), 2u);  // good.kdp and dir.kdp, no temporary

    // A name 300 characters long is refused by Write, SetName and Read alike.
    const std::string tooLong(300, 'a');
    EXPECT_THROW(file.Write(tooLong.c_str()), KvException);
    EXPECT_THROW(file.SetName(tooLong.c_str()), KvException);
    EXPECT_THROW(file.Read(tooLong.c_str()), KvExcepIOError);
    EXPECT_THROW(file.Read((folder / "none.kdp").c_str()), KvExcepIOError);
}

// Damaged and truncated files are refused with a clear error, and nothing changes.
TEST(KvAttribFile, DamagedFilesAreRefusedAndChangeNothing) {
    kvtest::TempDir folder;
    const std::string path = folder / "damaged.kdp";
    // head is the zero signature plus the four-byte 1; root is a "/" tree claiming one child.
    // Cases add their damaged piece after these.
    const std::string head = std::string(32, '\0') + Int(1);
    const std::string root = Named("/", 'D') + Int(1);

    std::string deep;  // 1,001 trees nested in each other
    // The loop runs kMaxDepth + 1 times, so under root there are 1,001 one-child trees ending in
    // an empty leaf, one level more than Read accepts.
    for (int i = 0; i <= KvAttribTree::kMaxDepth; ++i) deep += Named("n", 'D') + Int(1);
    deep += Named("n", 'E');

    // Each case is a damaged file: a length or count that is negative, larger than the data left,
    // or with only a few bytes behind it; an unknown type letter; a child count higher than the
    // children given; or nesting that is too deep. Only a fragment of each message is checked.
    const struct {
        const char* what;
        std::string bytes;
        const char* expected;  // a piece of the message
    } cases[] = {
        {"no contents", std::string(32, '\0'), "ends before its contents"},
        {"empty file", "", "File format"},
        {"negative name length", head + Int(-1), "KvAttribTree without name"},
        {"huge name length", head + Int(0x7FFFFFFF) + "ab", "name of 2147483647 bytes"},
        {"unknown type", head + Named("/", 'X'), "KvAttribTree Unknown type"},
        {"negative child count", head + Named("/", 'D') + Int(-5), "child count -5"},
        {"huge child count", head + Named("/", 'D') + Int(0x10000000), "child list"},
        {"huge string", head + root + Named("s", 'S') + Int(0x7FFFFFF0) + "abc", "string of"},
        {"negative string", head + root + Named("s", 'S') + Int(-2), "string length -2"},
        {"huge raw block", head + root + Named("r", 'R') + Int(-1) + "abc", "raw block of"},
        {"truncated int", head + root + Named("i", 'I') + "\x01\x02", "ends too early"},
        {"missing child", head + Named("/", 'D') + Int(2) + Named("a", 'E') + Int(0), "ends"},
        {"too deep", head + root + deep, "nested deeper than 1000 levels"},
    };

    // The state that each refused read must leave unchanged is this tree's serialised form and the
    // name good.kdp.
    KvAttribFile file("", nullptr);
    file.Set("keep/me", 42);
    const std::string good = folder / "good.kdp";
    file.Write(good.c_str());
    const std::string tree = Serialised(file);

    for (const auto& c : cases) {
        PutFile(path, c.bytes);
        try {
            file.Read(path.c_str());
            ADD_FAILURE() << c.what << ": nothing thrown";
        } catch (const KvExcepIOError& e) {
            EXPECT_THAT(e.what(), HasSubstr(path)) << c.what;
            EXPECT_THAT(e.what(), HasSubstr(c.expected)) << c.what;
        }
        // A failed Read must leave the tree exactly as before, so nothing may be replaced before
        // the whole file has been parsed.
        EXPECT_EQ(Serialised(file), tree) << c.what;
        EXPECT_STREQ(file.GetName(), good.c_str()) << c.what;
    }

    // Every truncation of a good file is refused as well.
    file.Set("more/text", "some text");
    // Zero-filled so the file bytes are fixed; Set takes the block over.
    char* block = new char[10]();
    file.Set("more/raw", block, 10);
    file.Set("more/real", 2.5);
    file.Write(good.c_str());
    const std::string bytes = FileBytes(good);
    const std::string full = Serialised(file);
    // Every proper prefix, from 0 bytes up to one byte short, must be refused. ASSERT stops at the
    // first length that damages the tree, because every later check would fail too.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        PutFile(path, bytes.substr(0, length));
        EXPECT_THROW(file.Read(path.c_str()), KvExcepIOError) << length;
        ASSERT_EQ(Serialised(file), full) << length;
    }
    file.Read(good.c_str());  // the whole file still reads
    EXPECT_STREQ(file.GetString("more/text"), "some text");
    EXPECT_EQ(file.GetInteger("keep/me"), 42);
}

// A stream that cannot tell its length: lengths are only believed as far as data arrives.
class OneWayBuffer : public std::streambuf {
public:
    explicit OneWayBuffer(std::string data) : m_Data(std::move(data)) {
        setg(m_Data.data(), m_Data.data(), m_Data.data() + m_Data.size());
    }

private:
    // Owns the bytes that the get area points into, so it must live as long as the buffer.
    std::string m_Data;
};

TEST(KvAttribTree, UnseekableStreamsWithLyingLengthsFail) {
    // The root claims a string of 0x7FFFFFF0 bytes, but only 5 follow.
    OneWayBuffer buffer(Named("/", 'S') + Int(0x7FFFFFF0) + "short");
    std::istream in(&buffer);
    KvAttribTree node("kept");
    EXPECT_EQ(ThrownMessage([&] { node.Read(in); }), "KvAttribTree::Read: the data ends too early");
    // The failed Read keeps the node's own name.
    EXPECT_STREQ(node.GetName(), "kept");
}

// Paths deeper than a file can hold are refused before anything is created; trees built
// deeper step by step are still released without running out of stack.
TEST(KvAttribTree, DeepPathsAreRefusedAndDeepTreesReleased) {
    // The path has kMaxDepth steps, a/a/.../a.
    std::string path = "a";
    for (int i = 1; i < KvAttribTree::kMaxDepth; ++i) path += "/a";
    KvAttribTree tree("r");
    tree.Get(path.c_str()).Set(7);  // 1000 levels: the most a file holds
    EXPECT_EQ(tree.GetInteger(path.c_str()), 7);
    EXPECT_NO_THROW(Serialised(tree));

    // One step more than a file can hold.
    const std::string deeper = "b/" + path;
    EXPECT_EQ(ThrownMessage([&] { tree.Get(deeper.c_str()); }),
              "KvAttribTree::Get: attribute path deeper than 1000 levels");
    EXPECT_EQ(ThrownMessage([&] { tree.Create(deeper.c_str()); }),
              "KvAttribTree::Create: attribute path deeper than 1000 levels");
    // Neither call left a partial b behind.
    EXPECT_EQ(tree.Find("b"), nullptr);

    // A million levels, 1000 at a time, with siblings on the way: released iteratively.
    auto huge = std::make_unique<KvAttribTree>("r");
    KvAttribTree* node = huge.get();
    // Each step hangs a leaf x on the current node, then descends the full 1000-level path from
    // there. Each Get stays within the limit on its own, but the tree reaches a million levels.
    for (int step = 0; step < 1000; ++step) {
        node->Get("x").Set(step);
        node = &node->Get(path.c_str());
    }
    node->Set("bottom");
    // Destroying the tree must free all million levels.
    huge.reset();
}

// Writing through a symbolic link replaces the file it leads to and keeps the link, also
// through a chain of relative links.
TEST(KvAttribFile, WritingThroughALinkReplacesItsTarget) {
    kvtest::TempDir folder;
    // first.kdp is a relative link to the target, second.kdp a relative link to first.kdp, and
    // absolute.kdp an absolute link to the target.
    mkdir((folder / "real").c_str(), 0755);
    const std::string target = folder / "real/project.kdp";
    PutFile(target, "old");
    ASSERT_EQ(symlink("real/project.kdp", (folder / "first.kdp").c_str()), 0);
    ASSERT_EQ(symlink("first.kdp", (folder / "second.kdp").c_str()), 0);
    ASSERT_EQ(symlink(target.c_str(), (folder / "absolute.kdp").c_str()), 0);

    KvAttribFile file("", nullptr);
    for (const char* name : {"second.kdp", "absolute.kdp"}) {
        // The two names have different lengths (10 and 12), so each write stores a value that the
        // target can be checked for.
        file.Set("n", static_cast<int>(std::strlen(name)));
        file.Write((folder / name).c_str());
        struct stat info;
        // lstat looks at the link itself, which must still be a link after the write.
        ASSERT_EQ(lstat((folder / name).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
        KvAttribFile back("", nullptr);
        back.Read(target.c_str());
        EXPECT_EQ(back.GetInteger("n"), static_cast<int>(std::strlen(name))) << name;
    }
    // No link was replaced by a plain file, and no extra file was left behind.
    EXPECT_EQ(Entries(folder),
              (std::vector<std::string>{"absolute.kdp", "first.kdp", "real", "second.kdp"}));

    // A link to a link to itself is refused and changes nothing.
    ASSERT_EQ(symlink("loop.kdp", (folder / "loop.kdp").c_str()), 0);
    EXPECT_THAT(ThrownMessage([&] { file.Write((folder / "loop.kdp").c_str()); }),
                HasSubstr("symbolic links"));
}

}  // namespace
