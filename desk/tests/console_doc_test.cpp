// The console document alone: output, the line editor, history, replies, stop, drops and
// project state.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desk/console_doc.h"
#include "services/kernel/attrib.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/thrown_message.h"

namespace {

struct Update {
    int hint;
    CCharRect rect;
    int value;
};

// Records every update the document sends.
class RecordingView : public CConsoleUpdateTarget {
public:
    void OnUpdate(const void*, int hint, const CCharRect* rect, int value) override {
        updates.push_back({hint, rect ? *rect : CCharRect{}, value});
    }
    void OnDocumentGone() override { gone = true; }
    bool gone = false;
    std::vector<Update> updates;
};

// Messages of the calling thread's mailbox, taken.
std::vector<KvThreadMessage> TakeMessages() {
    std::vector<KvThreadMessage> taken;
    for (KvThreadMessage m; KvPeekMessage(m, true);) taken.push_back(m);
    return taken;
}

// A line reply's text, freed.
std::string LineOf(const KvThreadMessage& m) {
    std::unique_ptr<char[]> line(reinterpret_cast<char*>(m.wParam));
    return line ? line.get() : "(null)";
}

class ConsoleDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        TakeMessages();  // makes this thread's mailbox, empty
        doc.AddView(&view);
    }
    void TearDown() override {
        doc.RemoveView(&view);
        for (const KvThreadMessage& m : TakeMessages())
            if (m.message == KV_MSG_CONSOLE_READ) LineOf(m);
    }

    KvdeskRequest Request(unsigned message, LPARAM lParam = 0, std::uint32_t sender = 0) {
        return {message, doc.GetWindowId(), lParam, sender};
    }
    void Read() { doc.HandleRequest(Request(KV_MSG_CONSOLE_READ, KvGetCurrentThreadId())); }
    void Type(const std::string& text) {
        for (char c : text) doc.KeyIn(static_cast<unsigned char>(c));
    }
    // Enters a line as an answered read.
    void Enter(const std::string& text) {
        Read();
        Type(text + "\r");
        for (const KvThreadMessage& m : TakeMessages())
            if (m.message == KV_MSG_CONSOLE_READ) LineOf(m);
    }

    // Ends after the document: the end of input it posts to a read left pending as it goes is
    // taken too, and no later request of this thread (an image open shares its number) takes it
    // for its reply.
    struct Drain {
        ~Drain() { TakeMessages(); }
    } drain;
    CConsoleDoc doc;
    RecordingView view;
};

TEST_F(ConsoleDocTest, OutputWrapsAtTheWidthAndAFullLineThenNewlineIsOneLine) {
    doc.PutText(std::string(80, 'a').c_str());
    EXPECT_EQ(doc.GetCurrentLine(), 0);
    // One printable character repaints one cell.
    ASSERT_FALSE(view.updates.empty());
    EXPECT_EQ(view.updates.back().hint, CONSOLE_HINT_OUTPUT);
    EXPECT_EQ(view.updates.back().rect.left, 79);
    EXPECT_EQ(view.updates.back().rect.right, 79);
    doc.PutChar('b');
    EXPECT_EQ(doc.GetCurrentLine(), 1);
    EXPECT_EQ(doc.GetLine(1), "b");

    CConsoleDoc exact;
    exact.PutText((std::string(80, 'x') + "\nnext").c_str());
    EXPECT_EQ(exact.GetText(), std::string(80, 'x') + "\nnext");
    EXPECT_EQ(exact.GetExtent(), (CConsoleDoc::Extent{80, 2}));
}

TEST_F(ConsoleDocTest, ControlCharactersInTheOutput) {
    doc.PutText("a\tb\rc\bd");
    EXPECT_EQ(doc.GetLine(0), "abcd");
    doc.PutText("first\x1bsecond");
    EXPECT_EQ(doc.GetLine(0), "second");
    // Bytes of 128 and above are printable.
    doc.PutChar(static_cast<char>(0xE9));
    EXPECT_EQ(doc.GetLine(0), "second\xE9");
}

TEST_F(ConsoleDocTest, TheBufferKeepsTheNewest500Lines) {
    for (int i = 0; i < 600; ++i) doc.PutText(("line " + std::to_string(i) + "\n").c_str());
    EXPECT_EQ(doc.GetCurrentLine(), 499);
    EXPECT_EQ(doc.GetLine(0), "line 101");
    EXPECT_EQ(doc.GetLine(498), "line 599");
    EXPECT_EQ(doc.GetLine(499), "");
    doc.PutText("tail\n");
    EXPECT_EQ(doc.GetCurrentLine(), 499);
    EXPECT_EQ(doc.GetLine(0), "line 102");
    EXPECT_EQ(doc.GetLine(498), "tail");
}

TEST_F(ConsoleDocTest, EditingKeys) {
    Read();
    Type("abcd");
    Type("\x04\x04\x08");  // Left twice, Backspace: "acd", caret 1
    EXPECT_EQ(doc.GetInput(), "acd");
    EXPECT_EQ(doc.GetCaret(), 1);
    Type("\x0e");  // Delete
    EXPECT_EQ(doc.GetInput(), "ad");
    Type("\x03X\x02Y");  // End, X, Home, Y
    EXPECT_EQ(doc.GetInput(), "YadX");
    Type("\t\x0b\x0c\x0a");  // 9 to 12 do nothing
    EXPECT_EQ(doc.GetInput(), "YadX");
    Type("\x01");  // Esc empties the input
    EXPECT_EQ(doc.GetInput(), "");
    EXPECT_EQ(doc.GetCaret(), 0);
}

TEST_F(ConsoleDocTest, EnterPostsTheLineAndKeepsFiftyEntries) {
    doc.PutText("> ");
    Read();
    Type("\r");
    std::vector<KvThreadMessage> replies = TakeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, KV_MSG_CONSOLE_READ);
    EXPECT_EQ(LineOf(replies[0]), "\n");
    EXPECT_TRUE(doc.GetHistory().empty());
    EXPECT_FALSE(doc.IsReading());

    doc.PutText("> ");
    Read();
    Type("hello\r");
    replies = TakeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(LineOf(replies[0]), "hello\n");
    // The line stays after its prompt in the output.
    EXPECT_EQ(doc.GetLine(1), "> hello");

    for (int i = 1; i <= 50; ++i) Enter("cmd" + std::to_string(i));
    const std::vector<std::string> history = doc.GetHistory();
    ASSERT_EQ(history.size(), 50u);
    EXPECT_EQ(history.front(), "cmd1");
    EXPECT_EQ(history.back(), "cmd50");
}

TEST_F(ConsoleDocTest, HistorySearchMatchesThePrefixInAnyCase) {
    for (const char* line : {"ABC old", "print 1", "abd new", "other"}) Enter(line);
    Read();
    Type("ab\x06");  // Up
    EXPECT_EQ(doc.GetInput(), "abd new");
    EXPECT_EQ(doc.GetCaret(), 7);
    Type("\x06");
    EXPECT_EQ(doc.GetInput(), "ABC old");
    Type("\x06");  // the oldest entry stays
    EXPECT_EQ(doc.GetInput(), "ABC old");
    Type("\x01zz\x06");  // no match: the prefix comes back
    EXPECT_EQ(doc.GetInput(), "zz");
    Type(
        "\x01"
        "ab\x07");  // nothing newer than the newest
    EXPECT_EQ(doc.GetInput(), "ab");
    // An empty prefix walks every entry; Down walks forwards again.
    Type("\x01\x06\x06");
    EXPECT_EQ(doc.GetInput(), "abd new");
    Type("\x07");
    EXPECT_EQ(doc.GetInput(), "print 1");
}

TEST_F(ConsoleDocTest, KeysBeforeAReadAnswerTheSenderThenReplayIntoTheRead) {
    Type(std::string("xy\xff") + "\rrest");
    // No read yet: key-hit and get-key go to the thread that sent them.
    const std::uint32_t me = KvGetCurrentThreadId();
    doc.HandleRequest(Request(KV_MSG_CONSOLE_KEYHIT, 0, me));
    for (int i = 0; i < 3; ++i) doc.HandleRequest(Request(KV_MSG_CONSOLE_GETKEY, 0, me));
    std::vector<KvThreadMessage> replies = TakeMessages();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].message, KV_MSG_CONSOLE_KEYHIT);
    EXPECT_EQ(replies[0].wParam, 1u);
    EXPECT_EQ(replies[1].message, KV_MSG_CONSOLE_GETKEY);
    EXPECT_EQ(replies[1].wParam, WPARAM('x'));
    EXPECT_EQ(replies[2].wParam, WPARAM('y'));
    EXPECT_EQ(replies[3].wParam, 255u);  // a byte, not "no key"

    // The rest is replayed: the carriage return answers the read, "rest" waits.
    Read();
    replies = TakeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(LineOf(replies[0]), "\n");
    EXPECT_EQ(doc.GetTypeAhead(), "rest");
    Read();
    EXPECT_EQ(doc.GetInput(), "rest");
    EXPECT_EQ(doc.GetTypeAhead(), "");

    // Nothing typed ahead: key-hit 0, get-key 65535; without a sender the reader is answered.
    doc.HandleRequest(Request(KV_MSG_CONSOLE_KEYHIT));
    doc.HandleRequest(Request(KV_MSG_CONSOLE_GETKEY));
    replies = TakeMessages();
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].wParam, 0u);
    EXPECT_EQ(replies[1].wParam, KV_NO_KEY);
}

TEST_F(ConsoleDocTest, PendingReadsAreAnsweredInOrder) {
    // Two requesters, each waiting in its mailbox for its line.
    std::atomic<std::uint32_t> ids[2] = {0, 0};
    std::string lines[2];
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&, i] {
            KvThreadMessage m;
            KvPeekMessage(m, false);
            ids[i] = KvGetCurrentThreadId();
            for (;;) {
                m = KvGetMessage();
                if (m.message == KV_MSG_CONSOLE_READ) break;
            }
            lines[i] = LineOf(m);
        });
    while (ids[0] == 0 || ids[1] == 0) std::this_thread::yield();
    doc.HandleRequest(Request(KV_MSG_CONSOLE_READ, ids[0]));
    Type("fi");
    doc.HandleRequest(Request(KV_MSG_CONSOLE_READ, ids[1]));
    // The second read leaves the first one's input alone.
    EXPECT_EQ(doc.GetInput(), "fi");
    Type("rst\rsecond\r");
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(lines[0], "first\n");
    EXPECT_EQ(lines[1], "second\n");
    EXPECT_FALSE(doc.IsReading());
}

TEST_F(ConsoleDocTest, AReadLeftPendingReadsEndOfInputWhenTheConsoleGoes) {
    auto gone = std::make_unique<CConsoleDoc>();
    RecordingView left;
    gone->AddView(&left);
    gone->HandleRequest({KV_MSG_CONSOLE_READ, gone->GetWindowId(), KvGetCurrentThreadId()});
    gone.reset();
    // Its views learn that it has gone (they outlive it inside their frames).
    EXPECT_TRUE(left.gone);
    const std::vector<KvThreadMessage> replies = TakeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].message, KV_MSG_CONSOLE_READ);
    EXPECT_EQ(replies[0].wParam, 0u);
}

TEST_F(ConsoleDocTest, InputWrapsFromThePromptAndOutputJoinsThePromptLine) {
    doc.SetWidth(10);
    doc.PutText("abcdef");
    Read();
    Type("0123456789");
    EXPECT_EQ(doc.GetLine(0), "abcdef0123");
    EXPECT_EQ(doc.GetLine(1), "456789");
    EXPECT_EQ(doc.OffsetToCell(10), (CConsoleDoc::Cell{6, 1}));
    EXPECT_EQ(doc.GetCaretRow(), 1);
    EXPECT_EQ(doc.GetExtent(), (CConsoleDoc::Extent{10, 2}));
    // Up moves a row inside the input first.
    Type("\x06");
    EXPECT_EQ(doc.GetCaret(), 0);
    // Output during the read goes to the prompt's line; the input keeps its start cell.
    doc.PutText("!");
    EXPECT_EQ(doc.GetLine(0), "abcdef!0123");
    EXPECT_EQ(doc.OffsetToCell(0), (CConsoleDoc::Cell{6, 0}));

    // Clicks: before the prompt, inside, beyond the input.
    doc.SetCaretFromCell(2, 0);
    EXPECT_EQ(doc.GetCaret(), 0);
    doc.SetCaretFromCell(1, 1);
    EXPECT_EQ(doc.GetCaret(), 5);
    doc.SetCaretFromCell(9, 3);
    EXPECT_EQ(doc.GetCaret(), 10);
}

TEST_F(ConsoleDocTest, BracketsMatchAroundTheCaret) {
    Read();
    Type("f(a (b");
    EXPECT_EQ(doc.GetOpenBracket(), (CConsoleDoc::Cell{4, 0}));
    EXPECT_EQ(doc.GetCloseBracket(), (CConsoleDoc::Cell{-1, -1}));
    Type(") c)");  // balanced before the caret: nothing open
    EXPECT_EQ(doc.GetOpenBracket(), (CConsoleDoc::Cell{-1, -1}));
    Type("\x02\x05\x05\x05");  // caret 3, just after "(a"
    EXPECT_EQ(doc.GetOpenBracket(), (CConsoleDoc::Cell{1, 0}));
    EXPECT_EQ(doc.GetCloseBracket(), (CConsoleDoc::Cell{9, 0}));
    Type("\r");
    EXPECT_EQ(doc.GetOpenBracket(), (CConsoleDoc::Cell{-1, -1}));
}

TEST_F(ConsoleDocTest, CtrlLTypesLoadInitAndEntersIt) {
    Read();
    EXPECT_TRUE(doc.PlayKeyMacro(12));
    const std::vector<KvThreadMessage> replies = TakeMessages();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(LineOf(replies[0]), "Load init\n");
    EXPECT_FALSE(doc.PlayKeyMacro(13));
    doc.SetKeyMacro(12, "x");
    Read();
    doc.PlayKeyMacro(12);
    EXPECT_EQ(doc.GetInput(), "x");
}

TEST_F(ConsoleDocTest, DroppedPathsAreQuotedWithDoubledBackslashes) {
    Read();
    doc.DropFile("C:\\dir\\a.mvl");
    EXPECT_EQ(doc.GetInput(), "\"C:\\\\dir\\\\a.mvl\"");

    // Any length, and the oldest matching format decides (only at the start of the input).
    Type("\x01");
    const std::string long_path = "/" + std::string(700, 'p') + "/b.MVL";
    doc.AddDropFormat(".mvl", "load %s");
    doc.AddDropFormat(".mvl", "newer %s");
    doc.AddDropFormat(".txt", "text %s");
    doc.DropFile(long_path.c_str());
    EXPECT_EQ(doc.GetInput(), "load \"" + long_path + "\"");
    doc.DropFile("/c.mvl");
    EXPECT_EQ(doc.GetInput(), "load \"" + long_path + "\"\"/c.mvl\"");
}

// A stop function whose answer the test sets.
std::atomic<int> g_StopAnswer{0};
int TestStop() {
    return g_StopAnswer;
}

TEST_F(ConsoleDocTest, TheHundredAndFirstStopFailureAsks) {
    KvRecordingBoxHandler boxes(IDCANCEL);
    doc.OnStop();  // no stop function: nothing
    doc.HandleRequest(Request(KV_MSG_CONSOLE_STOP, reinterpret_cast<LPARAM>(&TestStop)));
    bool enabled = false;
    EXPECT_TRUE(doc.OnUpdateCommand(32777, enabled));
    EXPECT_TRUE(enabled);

    g_StopAnswer = 0;
    for (int i = 0; i < 50; ++i) doc.OnStop();
    g_StopAnswer = 1;
    doc.OnStop();  // a success resets the count
    EXPECT_EQ(CConsoleDoc::StopFailures(), 0);
    g_StopAnswer = 0;
    for (int i = 0; i < 100; ++i) doc.OnStop();
    EXPECT_TRUE(boxes.Boxes().empty());
    doc.OnStop();
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "CTRLBreak cannot stop the thread");
    EXPECT_EQ(boxes.Boxes()[0].type & MB_TYPEMASK, MB_RETRYCANCEL);
    EXPECT_EQ(CConsoleDoc::StopFailures(), 0);
}

TEST_F(ConsoleDocTest, HistoryIsSavedAndLoaded) {
    KvAttribTree empty("con");
    doc.SaveState(empty);
    EXPECT_EQ(empty.GetInteger("HistoricCommands"), -1);
    CConsoleDoc loaded;
    loaded.LoadState(empty);
    EXPECT_TRUE(loaded.GetHistory().empty());

    Enter("one");
    Enter("two");
    KvAttribTree node("con");
    doc.SaveState(node);
    EXPECT_EQ(node.GetInteger("HistoricCommands"), 1);
    EXPECT_STREQ(node.GetString("1"), "two");
    loaded.LoadState(node);
    EXPECT_EQ(loaded.GetHistory(), (std::vector<std::string>{"one", "two"}));

    // A count past the 50 entries loads 50; below -1 loads none.
    KvAttribTree big("con");
    big.Set("HistoricCommands", 70);
    for (int i = 0; i <= 70; ++i) big.Set(std::to_string(i).c_str(), std::to_string(i).c_str());
    loaded.LoadState(big);
    ASSERT_EQ(loaded.GetHistory().size(), 50u);
    EXPECT_EQ(loaded.GetHistory().back(), "49");
    big.Set("HistoricCommands", -5);
    loaded.LoadState(big);
    EXPECT_TRUE(loaded.GetHistory().empty());

    // A broken node is refused and the history stays.
    KvAttribTree broken("con");
    broken.Set("HistoricCommands", 2);
    broken.Set("0", "a");
    broken.Set("1", 5);
    doc.LoadState(node);
    EXPECT_EQ(ThrownMessage([&] { doc.LoadState(broken); }), "KvAttribTree::GetString: Type error");
    EXPECT_EQ(doc.GetHistory(), (std::vector<std::string>{"one", "two"}));
    // A node without a history (a placement only) loads an empty one.
    KvAttribTree placement("con");
    placement.Set("Left", 10);
    doc.LoadState(placement);
    EXPECT_TRUE(doc.GetHistory().empty());
}

TEST_F(ConsoleDocTest, TheRequesterHoldsTheWindowUntilItLetsGo) {
    EXPECT_FALSE(doc.CanCloseFrame());
    doc.HandleRequest(Request(KV_MSG_CONSOLE_DETACH));
    EXPECT_TRUE(doc.CanCloseFrame());

    // Written text passes to the document.
    char* text = new char[6]{'h', 'i', '\n', 'y', 'o', '\0'};
    doc.HandleRequest(Request(KV_MSG_CONSOLE_WRITE, reinterpret_cast<LPARAM>(text)));
    EXPECT_EQ(doc.GetText(), "hi\nyo");
}

}  // namespace
