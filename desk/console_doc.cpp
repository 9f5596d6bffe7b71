/*
 * Holds a console: a fixed block of kLines output rows, a one-line editor with wrapping, history,
 * bracket marks, key macros and drop formats, and a queue of threads waiting for input lines.
 * Other threads talk to it through posted requests: write requests append text through PutChar,
 * and read requests queue the sender and start the editor. Keys from the view or from macros go
 * through KeyIn, and Enter echoes the line and posts a copy to the oldest queued reader. Views
 * register with AddView and learn of every change through UpdateAllViews hints. The stop-failure
 * counter is shared by every console.
 */
#include "desk/console_doc.h"

#include <QMdiArea>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "desk/commands.h"
#include "desk/console_view.h"
#include "desk/frames.h"
#include "desk/gui_thread.h"
#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/kernel/attrib.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"

namespace {

// Consecutive failures of any console's stop function.
int g_StopFailures = 0;
// On the 101st consecutive failure the counter resets and the user is asked whether to keep
// retrying.
constexpr int kStopFailuresBeforeAsking = 100;

int Length(const std::string& text) {
    return static_cast<int>(text.size());
}

// Compares bytes through tolower on unsigned char; an empty prefix matches every text, so
// HistorySearch on an empty input walks every entry.
bool StartsWithIgnoringCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// A drop format applied to the quoted path: each "%s" is the path, "%%" a percent sign;
// nothing else of the format is interpreted.
std::string ApplyDropFormat(const std::string& format, const std::string& path) {
    // Example: format "load(%s)" with path "\"a.k\"" gives load("a.k"); a lone '%' at the end is
    // copied as is, since the i + 1 check fails.
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            text += path;
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
            text += '%';
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// A NUL-terminated copy that the receiver frees with delete[].
char* NewLineCopy(const std::string& text) {
    // size + 1 bytes so the terminator from c_str is copied too.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

CConsoleUpdateTarget::~CConsoleUpdateTarget() = default;

// Key macro 12 is preset here; SetKeyMacro replaces it in place rather than adding a second entry.
CConsoleDoc::CConsoleDoc() {
    m_KeyMacros.emplace_front(12, KvdeskString(IDS_KEY_MACRO_LOAD_INIT));
    SetRequestHandler(KV_MSG_CONSOLE_WRITE, [this](const KvdeskRequest& r) { OnWriteRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_READ, [this](const KvdeskRequest& r) { OnReadRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_CLOSE, [this](const KvdeskRequest& r) { OnCloseRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_DETACH,
                      [this](const KvdeskRequest& r) { OnDetachRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_STOP,
                      [this](const KvdeskRequest& r) { OnStopFunctionRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_KEYHIT,
                      [this](const KvdeskRequest& r) { OnKeyHitRequest(r); });
    SetRequestHandler(KV_MSG_CONSOLE_GETKEY,
                      [this](const KvdeskRequest& r) { OnGetKeyRequest(r); });
}

// Each queued reader is posted a read message with wParam 0; views are walked through a copy
// because a view may remove itself from m_Views when told.
CConsoleDoc::~CConsoleDoc() {
    // A reader whose console goes reads end of input (a null line).
    for (std::uint32_t reader : m_Readers) KvPostThreadMessage(reader, KV_MSG_CONSOLE_READ, 0, 0);
    for (CConsoleUpdateTarget* view : std::vector<CConsoleUpdateTarget*>(m_Views))
        view->OnDocumentGone();
}

// Output --------------------------------------------------------------------------------------

void CConsoleDoc::PutChar(char c) {
    // Read as unsigned so bytes 128 .. 255 count as printable, not as control codes.
    const auto code = static_cast<unsigned char>(c);
    std::string& line = m_Lines[m_CurrentLine];
    if (code >= 32) {
        int n = Length(line);
        // A row holds at most m_LineWidth characters: with width 80, the 81st character starts the
        // next row at column 0.
        if (n < m_LineWidth) {
            m_Widest = std::max(m_Widest, n);
        } else {
            NewLine();
            n = 0;
        }
        m_Lines[m_CurrentLine] += c;
        // The repaint covers only the cell of the new character.
        const CCharRect cell{n, m_CurrentLine, n, m_CurrentLine};
        UpdateAllViews(nullptr, CONSOLE_HINT_OUTPUT, &cell);
    } else if (code == 10) {
        NewLine();
    } else if (code == 27) {
        const CCharRect cells{0, m_CurrentLine, Length(line), m_CurrentLine};
        line.clear();
        UpdateAllViews(nullptr, CONSOLE_HINT_OUTPUT, &cells);
    }
    // Other control characters (carriage return, tab, backspace ...) are dropped.
}

void CConsoleDoc::PutText(const char* text) {
    for (; *text != '\0'; ++text) PutChar(*text);
}

void CConsoleDoc::PutChars(const char* text, int n) {
    for (int i = 0; i < n; ++i) PutChar(text[i]);
}

// The finished row's length folds into m_Widest before moving on.
void CConsoleDoc::NewLine() {
    m_Widest = std::max(m_Widest, Length(m_Lines[m_CurrentLine]));
    const int previous = m_CurrentLine++;
    // While rows remain, views hear that the extent grew and that the caret left row previous.
    if (m_CurrentLine < kLines) {
        UpdateAllViews(nullptr, CONSOLE_HINT_EXTENT);
        UpdateAllViews(nullptr, CONSOLE_HINT_CARET_ROW, nullptr, previous);
        return;
    }
    // Full: every line moves up one, the oldest is lost.
    std::move(m_Lines.begin() + 1, m_Lines.end(), m_Lines.begin());
    // The widest of the kept rows, recomputed since the row dropped may have been the widest.
    int widest = 0;
    for (int i = 0; i < kLines - 1; ++i) widest = std::max(widest, Length(m_Lines[i]));
    m_CurrentLine = kLines - 1;
    m_Lines[m_CurrentLine].clear();
    // The repaint uses the larger of the old and new widths so text wider than what remains is
    // erased too.
    const CCharRect all{0, 0, std::max(widest, m_Widest), kLines - 1};
    UpdateAllViews(nullptr, CONSOLE_HINT_OUTPUT, &all);
    m_Widest = widest;
}

// Input mapping -------------------------------------------------------------------------------

CConsoleDoc::Cell CConsoleDoc::OffsetToCell(int offset) const {
    // Input offsets count on from the prompt cell: width 80, prompt at column 75 of row 10, offset
    // 7 gives position 82, column 2, row 11.
    const int position = m_PromptColumn + offset;
    return {position % m_LineWidth, m_PromptRow + position / m_LineWidth};
}

CConsoleDoc::Extent CConsoleDoc::GetExtent() const {
    // While reading, the extent ends at the row holding the input's end; the width is never below
    // the line width.
    const int last = m_Reading ? OffsetToCell(Length(m_Input)).row : m_CurrentLine;
    return {std::max(m_Widest, m_LineWidth), last + 1};
}

int CConsoleDoc::GetCaretRow() const {
    return m_Reading ? OffsetToCell(m_Caret).row : m_CurrentLine;
}

// Rows before the prompt come from the output, the prompt row shows output then as much input as
// fits, and later rows are slices of the input.
std::string CConsoleDoc::GetLine(int row) const {
    if (row < 0) return {};
    if (!m_Reading) return row <= m_CurrentLine && row < kLines ? m_Lines[row] : std::string();
    if (row < m_PromptRow) return row < kLines ? m_Lines[row] : std::string();
    if (row == m_CurrentLine)
        return m_Lines[row] + m_Input.substr(0, std::max(0, m_LineWidth - m_PromptColumn));
    // Example: width 80, prompt column 5, row m_PromptRow + 1 gives offset 75, so that row shows
    // input characters 75 .. 154.
    const long long offset =
        static_cast<long long>(row - m_PromptRow) * m_LineWidth - m_PromptColumn;
    if (offset < 0 || offset >= Length(m_Input)) return {};
    return m_Input.substr(static_cast<std::size_t>(offset), m_LineWidth);
}

// Only the output rows, joined with newlines; the pending input is left out.
std::string CConsoleDoc::GetText() const {
    std::string text;
    for (int row = 0; row <= m_CurrentLine; ++row) {
        if (row > 0) text += '\n';
        text += m_Lines[row];
    }
    return text;
}

// Input starts right after the current row's text; only when that text is longer than the width
// (after a narrowing) does it start at column 0 of the next row.
void CConsoleDoc::SetPromptCell() {
    m_PromptColumn = Length(m_Lines[m_CurrentLine]);
    m_PromptRow = m_CurrentLine;
    if (m_PromptColumn > m_LineWidth) {
        m_PromptColumn = 0;
        m_PromptRow = m_CurrentLine + 1;
    }
}

// Views hear the caret moved before any type-ahead replays into the new input.
void CConsoleDoc::StartRead() {
    m_Reading = true;
    m_Input.clear();
    SetPromptCell();
    m_Caret = 0;
    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
    // Replay what was typed ahead; an Enter among it ends this read and the rest stays (or
    // goes to the next queued read).
    while (m_Reading && !m_TypeAhead.empty()) {
        const auto c = static_cast<unsigned char>(m_TypeAhead.front());
        m_TypeAhead.erase(0, 1);
        KeyIn(c);
    }
}

void CConsoleDoc::SetCaretFromCell(int column, int row) {
    if (!m_Reading) return;
    // Cells before the prompt map to offset 0; cells past the input clamp to its length.
    if (row < m_PromptRow || (row == m_PromptRow && column < m_PromptColumn)) {
        m_Caret = 0;
    } else {
        // Example: width 80, prompt at (5, 10), cell (3, 11) gives 80 - 5 + 3 = 78.
        const long long caret =
            static_cast<long long>(row - m_PromptRow) * m_LineWidth - m_PromptColumn + column;
        m_Caret = static_cast<int>(std::min<long long>(caret, Length(m_Input)));
    }
    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
    // The red brackets follow the caret.
    MatchParentheses();
}

void CConsoleDoc::SetWidth(int width) {
    // A view narrower than one cell still wraps at one column.
    width = std::max(width, 1);
    if (width == m_LineWidth) return;
    m_LineWidth = width;
    // Output rows keep their text; only the input is laid out again, from a prompt cell computed
    // for the new width.
    if (!m_Reading) return;
    SetPromptCell();
    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
    UpdateAllViews(nullptr, CONSOLE_HINT_EXTENT);
}

// Line editor ---------------------------------------------------------------------------------

void CConsoleDoc::ChangedInput(int from, int to) {
    // The rect carries input offsets in its columns, with rows 0, not screen cells.
    const CCharRect range{from, 0, to, 0};
    UpdateAllViews(nullptr, CONSOLE_HINT_INPUT, &range);
}

// Codes below 32 are this editor's own key codes (1 Esc .. 14 Delete), not their ASCII meanings.
void CConsoleDoc::KeyIn(unsigned char c) {
    // Without a pending read, keys wait as type-ahead, which StartRead replays and KEYHIT/GETKEY
    // requests poll.
    if (!m_Reading) {
        m_TypeAhead += static_cast<char>(c);
        return;
    }
    // Extent and caret row are taken before the edit so hints go out only when they change.
    const Extent extent = GetExtent();
    const int caretRow = GetCaretRow();
    const int length = Length(m_Input);
    if (c >= 32) {
        m_Input.insert(m_Input.begin() + m_Caret, static_cast<char>(c));
        ++m_Caret;
        ChangedInput(m_Caret - 1, Length(m_Input));
    } else {
        switch (c) {
            case 1:  // Esc
                m_Input.clear();
                m_HistoryPrefix.clear();
                m_Caret = 0;
                m_HistoryCursor = m_HistoryLast;
                ChangedInput(0, length);
                break;
            case 2:  // Home
                m_Caret = 0;
                UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                break;
            case 3:  // End
                m_Caret = length;
                UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                break;
            case 4:  // Left
                if (m_Caret > 0) {
                    --m_Caret;
                    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                }
                break;
            case 5:  // Right
                if (m_Caret < length) {
                    ++m_Caret;
                    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                }
                break;
            case 6:  // Up: a row up within the input, else the history backwards
                // Example: width 80, caret 100 moves to 20; with caret 50 the history is searched
                // instead.
                if (m_Caret - m_LineWidth >= 0) {
                    m_Caret -= m_LineWidth;
                    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                } else {
                    HistorySearch(true);
                }
                break;
            case 7:  // Down
                if (m_Caret + m_LineWidth <= length) {
                    m_Caret += m_LineWidth;
                    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
                } else {
                    HistorySearch(false);
                }
                break;
            case 8:  // Backspace
                if (m_Caret > 0) {
                    m_Input.erase(static_cast<std::size_t>(--m_Caret), 1);
                    // Repainting up to the old length clears the cell the last character left.
                    ChangedInput(m_Caret, length);
                }
                break;
            case 13:  // Enter
                EnterLine();
                break;
            case 14:  // Delete
                if (m_Caret < length) {
                    m_Input.erase(static_cast<std::size_t>(m_Caret), 1);
                    ChangedInput(m_Caret, length);
                }
                break;
            default:  // tab and the other control codes do nothing
                break;
        }
    }
    if (!(GetExtent() == extent)) UpdateAllViews(nullptr, CONSOLE_HINT_EXTENT);
    if (GetCaretRow() != caretRow)
        UpdateAllViews(nullptr, CONSOLE_HINT_CARET_ROW, nullptr, caretRow);
    // After Enter the read is over; a further queued reader starts at once and gets the rest of
    // the type-ahead.
    if (m_Reading) {
        MatchParentheses();
    } else if (!m_Readers.empty()) {
        // The next queued line request takes over.
        StartRead();
    }
}

void CConsoleDoc::HistorySearch(bool backwards) {
    if (m_HistoryLast < 0) return;
    // The prefix is taken only when the cursor is at the newest entry, so repeated Ups keep
    // filtering by what was typed first.
    if (m_HistoryCursor == m_HistoryLast) m_HistoryPrefix = m_Input;
    const int oldLength = Length(m_Input);
    auto take = [&](const std::string& text) {
        m_Input = text;
        m_Caret = Length(m_Input);
        ChangedInput(0, std::max(oldLength, Length(m_Input)));
    };
    // Example: history "ls", "load x", "lx" and input "lo": Up skips "lx", takes "load x" and sets
    // the cursor to 0; another Up finds nothing, so the input returns to "lo" and the cursor to 2.
    if (backwards) {
        for (int i = std::min(m_HistoryCursor, m_HistoryLast); i >= 0; --i)
            if (StartsWithIgnoringCase(m_History[i], m_HistoryPrefix)) {
                m_HistoryCursor = i > 0 ? i - 1 : 0;
                return take(m_History[i]);
            }
    } else {
        for (int i = std::max(m_HistoryCursor, 0); i <= m_HistoryLast; ++i)
            if (StartsWithIgnoringCase(m_History[i], m_HistoryPrefix)) {
                m_HistoryCursor = i < m_HistoryLast ? i + 1 : m_HistoryLast;
                return take(m_History[i]);
            }
    }
    // No match: the cursor goes back to the newest entry and the typed prefix is restored.
    m_HistoryCursor = m_HistoryLast;
    take(m_HistoryPrefix);
}

// Empty lines are not stored in the history but are still echoed and delivered.
void CConsoleDoc::EnterLine() {
    m_Reading = false;
    if (!m_Input.empty()) {
        // Holds up to kHistory entries; when full, the oldest is dropped and the new one goes
        // last.
        if (m_HistoryLast < kHistory - 1)
            ++m_HistoryLast;
        else
            std::move(m_History.begin() + 1, m_History.end(), m_History.begin());
        m_History[m_HistoryLast] = m_Input;
        m_HistoryCursor = m_HistoryLast;
    }
    const std::string line = m_Input + "\n";
    m_Input.clear();
    m_Caret = 0;
    m_OpenColumn = m_OpenRow = m_CloseColumn = m_CloseRow = -1;
    UpdateAllViews(nullptr, CONSOLE_HINT_CARET);
    PutText(line.c_str());
    if (m_Readers.empty()) return;  // a read started without a requester
    const std::uint32_t reader = m_Readers.front();
    m_Readers.pop_front();
    // If the post succeeds the reader owns the copy and frees it with delete[].
    char* copy = NewLineCopy(line);
    if (!KvPostThreadMessage(reader, KV_MSG_CONSOLE_READ, reinterpret_cast<WPARAM>(copy), 0))
        delete[] copy;  // the reader has gone
}

// Searches back from the character before the caret for an unmatched '(' and forward from the
// caret for an unmatched ')', skipping nested pairs.
void CConsoleDoc::MatchParentheses() {
    const int oldValues[4] = {m_OpenColumn, m_OpenRow, m_CloseColumn, m_CloseRow};
    // The unmatched bracket met walking from a start in a direction, or -1.
    auto unmatched = [this](int from, int step, char nesting, char wanted) {
        int depth = 0;
        for (int i = from; i >= 0 && i < Length(m_Input); i += step) {
            if (m_Input[i] == nesting) {
                ++depth;
            } else if (m_Input[i] == wanted) {
                if (depth == 0) return i;
                --depth;
            }
        }
        return -1;
    };
    // Example: input "(a(b)c)" with caret 6: the walk back skips the pair at 2..4 and finds 0, the
    // walk forward finds 6.
    const int open = unmatched(m_Caret - 1, -1, ')', '(');
    const int close = unmatched(m_Caret, 1, '(', ')');
    const Cell none{-1, -1};
    const Cell openCell = open < 0 ? none : OffsetToCell(open);
    const Cell closeCell = close < 0 ? none : OffsetToCell(close);
    m_OpenColumn = openCell.column;
    m_OpenRow = openCell.row;
    m_CloseColumn = closeCell.column;
    m_CloseRow = closeCell.row;
    const int newValues[4] = {m_OpenColumn, m_OpenRow, m_CloseColumn, m_CloseRow};
    // The whole input repaints only when a mark moved.
    if (!std::equal(oldValues, oldValues + 4, newValues)) ChangedInput(0, Length(m_Input));
}

// Macros and drops ----------------------------------------------------------------------------

void CConsoleDoc::SetKeyMacro(int code, const std::string& text) {
    // An existing code gets the new text; otherwise the macro is added in front.
    for (auto& macro : m_KeyMacros)
        if (macro.first == code) {
            macro.second = text;
            return;
        }
    m_KeyMacros.emplace_front(code, text);
}

// Returns false when the code has no macro, leaving the key to the caller.
bool CConsoleDoc::PlayKeyMacro(int code) {
    for (const auto& macro : m_KeyMacros)
        if (macro.first == code) {
            const std::string text = macro.second;  // a key may change the list
            for (char c : text) KeyIn(static_cast<unsigned char>(c));
            return true;
        }
    return false;
}

void CConsoleDoc::AddDropFormat(const char* extension, const char* format) {
    // Newest in front; a repeated extension adds another entry rather than replacing one.
    m_DropFormats.emplace_front(extension, format);
}

void CConsoleDoc::DropFile(const char* path) {
    // The extension is lowercased before it is compared with the stored ones.
    std::string extension(detail::PathExtension(path));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string quoted = "\"";
    // Backslashes are doubled inside the quotes: C:\a.k becomes "C:\\a.k".
    for (const char* p = path; *p != '\0'; ++p) {
        quoted += *p;
        if (*p == '\\') quoted += '\\';
    }
    quoted += '"';
    std::string text = quoted;
    // Walked newest first, so the oldest matching format has the last word.
    if (m_Caret == 0)
        for (const auto& [ext, format] : m_DropFormats)
            if (ext == extension) text = ApplyDropFormat(format, quoted);
    for (char c : text) KeyIn(static_cast<unsigned char>(c));
}

// Stop ----------------------------------------------------------------------------------------

int CConsoleDoc::StopFailures() {
    return g_StopFailures;
}

// A nonzero return from the stop function is success and resets the shared counter; zero is a
// failure and the stop is retried.
void CConsoleDoc::OnStop() {
    if (m_StopFunction == nullptr) return;
    if (m_StopFunction() != 0) {
        g_StopFailures = 0;
        return;
    }
    // After 100 consecutive failures the user chooses: Cancel ends the retries, Retry pauses 10 ms
    // and goes on.
    if (++g_StopFailures > kStopFailuresBeforeAsking) {
        g_StopFailures = 0;
        if (KvMessageBox(KvdeskString(IDS_STOP_FAILED), MB_RETRYCANCEL) == IDCANCEL) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Again through command routing, as a queued call: the GUI keeps running meanwhile.
    if (CKvdeskApp* app = KvdeskApp())
        if (CMainFrame* frame = app->GetMainFrame())
            detail::PostCall(frame, [frame] { frame->OnCommand(ID_STOP); });
}

// Requests ------------------------------------------------------------------------------------

void CConsoleDoc::Reply(const KvdeskRequest& request, unsigned message, WPARAM wParam) const {
    // Replies go to the request's sender, else to the thread of the last read request; with
    // neither, nothing is posted.
    const std::uint32_t thread = request.sender != 0 ? request.sender : m_ReplyThread;
    if (thread != 0) KvPostThreadMessage(thread, message, wParam, 0);
}

void CConsoleDoc::OnWriteRequest(const KvdeskRequest& request) {
    // The text passes to the document, which frees it.
    std::unique_ptr<char[]> text(reinterpret_cast<char*>(request.lParam));
    if (text) PutText(text.get());
}

void CConsoleDoc::OnReadRequest(const KvdeskRequest& request) {
    // lParam carries the reader's thread id, which also becomes the reply thread for later
    // requests without a sender.
    m_ReplyThread = static_cast<std::uint32_t>(request.lParam);
    m_Readers.push_back(m_ReplyThread);
    // A read already pending keeps the input; this one is answered by the next line.
    if (!m_Reading) StartRead();
}

void CConsoleDoc::OnCloseRequest(const KvdeskRequest&) {
    // Released first so CanCloseFrame lets every frame close; the frames are walked through a copy
    // since closing changes the list.
    m_Released = true;
    for (CSimpleChildFrame* frame : std::vector<CSimpleChildFrame*>(GetFrames())) frame->close();
}

void CConsoleDoc::OnDetachRequest(const KvdeskRequest&) {
    // Released, but the frames stay open.
    m_Released = true;
}

void CConsoleDoc::OnStopFunctionRequest(const KvdeskRequest& request) {
    // lParam carries the stop function; a zero lParam clears it, and OnStop then does nothing.
    m_StopFunction = reinterpret_cast<int (*)()>(request.lParam);
}

void CConsoleDoc::OnKeyHitRequest(const KvdeskRequest& request) {
    // Replies 1 when a type-ahead key waits, 0 otherwise; the key stays queued.
    Reply(request, KV_MSG_CONSOLE_KEYHIT, m_TypeAhead.empty() ? 0 : 1);
}

void CConsoleDoc::OnGetKeyRequest(const KvdeskRequest& request) {
    // KV_NO_KEY when nothing was typed ahead.
    WPARAM key = KV_NO_KEY;
    if (!m_TypeAhead.empty()) {
        // A byte, 0 .. 255: 0xFF is a key like any other.
        key = static_cast<unsigned char>(m_TypeAhead.front());
        m_TypeAhead.erase(0, 1);
    }
    Reply(request, KV_MSG_CONSOLE_GETKEY, key);
}

// Project state -------------------------------------------------------------------------------

std::vector<std::string> CConsoleDoc::GetHistory() const {
    // Entries 0 .. m_HistoryLast, oldest first; empty when m_HistoryLast is -1.
    return {m_History.begin(), m_History.begin() + (m_HistoryLast + 1)};
}

void CConsoleDoc::SaveState(KvAttribTree& node) {
    // The stored count is the last index, so an empty history saves -1; entries are keyed "0",
    // "1", and so on.
    node.Get("HistoricCommands").Set(m_HistoryLast);
    for (int i = 0; i <= m_HistoryLast; ++i)
        node.Get(std::to_string(i).c_str()).Set(m_History[i].c_str());
}

void CConsoleDoc::LoadState(KvAttribTree& node) {
    // A node without a history (a placement written by hand, or before any command) loads an
    // empty one. At most the 50 entries there are room for; a broken node leaves the history
    // as it was.
    KvAttribTree* count = node.Find("HistoricCommands");
    // Values below -1 load as empty; values above kHistory - 1 are cut to the newest slot.
    const int last = count == nullptr ? -1 : std::clamp(count->GetInteger(), -1, kHistory - 1);
    std::array<std::string, kHistory> history;
    for (int i = 0; i <= last; ++i) history[i] = node.GetString(std::to_string(i).c_str());
    m_History = std::move(history);
    m_HistoryLast = m_HistoryCursor = last;
}

// Frames, commands, views ---------------------------------------------------------------------

bool CConsoleDoc::CanCloseFrame() const {
    // While the console is attached, its last frame cannot close; extra frames can.
    return m_Released || GetFrames().size() > 1;
}

bool CConsoleDoc::OnCommand(unsigned id) {
    // Only ID_STOP is handled here; false lets command routing try other handlers.
    if (id != ID_STOP) return false;
    OnStop();
    return true;
}

// True means the document decided the state; false leaves the decision to others.
bool CConsoleDoc::OnUpdateCommand(unsigned id, bool& enabled) const {
    switch (id) {
        case ID_STOP:
            enabled = CanStop();
            return true;
        case ID_EDIT_CUT:
            enabled = false;
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_DIRECT:
        case ID_FILE_PRINT_PREVIEW:
            enabled = true;  // the view prints
            return true;
        case ID_EDIT_COPY:
        case ID_EDIT_PASTE:
            // Copy and paste follow the console view in the active MDI subwindow; with no such
            // frame, the document does not decide.
            for (CSimpleChildFrame* frame : GetFrames())
                if (frame->mdiArea() != nullptr && frame->mdiArea()->activeSubWindow() == frame)
                    if (auto* view = qobject_cast<CConsoleView*>(frame->GetView())) {
                        enabled = id == ID_EDIT_COPY ? view->IsSelecting() : view->CanPaste();
                        return true;
                    }
            return false;
        default:
            return false;
    }
}

QWidget* CConsoleDoc::CreateView(QWidget* parent) {
    return new CConsoleView(this, parent);
}

void CConsoleDoc::AddView(CConsoleUpdateTarget* view) {
    m_Views.push_back(view);
}

void CConsoleDoc::RemoveView(CConsoleUpdateTarget* view) {
    m_Views.erase(std::remove(m_Views.begin(), m_Views.end(), view), m_Views.end());
}

void CConsoleDoc::UpdateAllViews(const void* sender, int hint, const CCharRect* rect, int value) {
    // Walks a copy so a view may add or remove views while handling a hint; value carries the
    // previous caret row for CONSOLE_HINT_CARET_ROW.
    for (CConsoleUpdateTarget* view : std::vector<CConsoleUpdateTarget*>(m_Views))
        view->OnUpdate(sender, hint, rect, value);
}
