// The document of a console window: the text terminal of an interpreter thread (or of a remote
// program served by the display service).
//
// Output: the newest 500 lines, the last one being written, wrapped at the line width.
// Input: while a line request is pending ("reading"), the input line is edited from the prompt
// cell on (the output cell where the input begins); it continues on the following rows,
// wrapped at the line width. Characters typed while no request is pending collect in the
// type-ahead, which key-hit and get-key requests read and the next line request replays.
//
// Cells are (column, row); a row indexes the output lines. Views learn of changes through
// one update call with a hint:
//   1  output cells changed (CCharRect in output cells)
//   2  the caret moved, or reading started or ended
//   3  input characters changed (CCharRect: left and right are input offsets)
//   4  the text extent changed
//   5  the caret row changed; the value is the previous caret row
//
// Everything runs on the GUI thread; replies go to the requesters' mailboxes.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "desk/request.h"

// A rectangle of cells, all sides inclusive.
struct CCharRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

enum ConsoleHint : int {
    CONSOLE_HINT_OUTPUT = 1,
    CONSOLE_HINT_CARET = 2,
    CONSOLE_HINT_INPUT = 3,
    CONSOLE_HINT_EXTENT = 4,
    CONSOLE_HINT_CARET_ROW = 5,
};

// What a console view offers its document.
class CConsoleUpdateTarget {
public:
    virtual ~CConsoleUpdateTarget();
    // sender: the view that caused the change, or null. rect: for hints 1 and 3; value: for 5.
    virtual void OnUpdate(const void* sender, int hint, const CCharRect* rect, int value) = 0;
    // The document is being destroyed (a frame deletes its document before its view).
    virtual void OnDocumentGone() = 0;
};

class CConsoleDoc : public KvdeskDocument {
public:
    static constexpr int kLines = 500;
    static constexpr int kHistory = 50;

    CConsoleDoc();
    // Pending line requests get an empty answer (end of input): nothing is left waiting.
    ~CConsoleDoc() override;

    // Output.
    void PutChar(char c);
    void PutChar(int c) { PutChar(static_cast<char>(c)); }
    void PutText(const char* text);
    void PutChars(const char* text, int n);

    // The line editor: every typed, pasted, dropped or macro character.
    void KeyIn(unsigned char c);
    // Begins a pending line request and replays the type-ahead into it.
    void StartRead();

    std::string GetLine(int row) const;
    // The output lines up to the current one, joined by "\n" (a wrapped line counts as two).
    std::string GetText() const;
    struct Extent {
        int columns, rows;
        bool operator==(const Extent&) const = default;
    };
    Extent GetExtent() const;
    int GetCaretRow() const;
    struct Cell {
        int column, row;
        bool operator==(const Cell&) const = default;
    };
    Cell OffsetToCell(int offset) const;
    Cell GetCaretCell() const { return OffsetToCell(m_Caret); }
    void SetCaretFromCell(int column, int row);
    void SetWidth(int width);
    int GetWidth() const { return m_LineWidth; }

    void SetKeyMacro(int code, const std::string& text);
    bool PlayKeyMacro(int code);

    void AddDropFormat(const char* extension, const char* format);
    void DropFile(const char* path);

    void MatchParentheses();
    // (-1, -1) when not set.
    Cell GetOpenBracket() const { return {m_OpenColumn, m_OpenRow}; }
    Cell GetCloseBracket() const { return {m_CloseColumn, m_CloseRow}; }

    // Stop (command 32777): calls the interpreter's stop function.
    void OnStop();
    bool CanStop() const { return m_StopFunction != nullptr; }

    // Request handlers (1029, 1030, 1032, 1033, 1036, 1037, 1038).
    void OnWriteRequest(const KvdeskRequest& request);
    void OnReadRequest(const KvdeskRequest& request);
    void OnCloseRequest(const KvdeskRequest& request);
    void OnDetachRequest(const KvdeskRequest& request);
    void OnStopFunctionRequest(const KvdeskRequest& request);
    void OnKeyHitRequest(const KvdeskRequest& request);
    void OnGetKeyRequest(const KvdeskRequest& request);

    // "HistoricCommands" and the entries "0", "1", ... below the node.
    void SaveState(KvAttribTree& node) override;
    void LoadState(KvAttribTree& node) override;

    bool CanCloseFrame() const override;
    bool OnCommand(unsigned id) override;
    bool OnUpdateCommand(unsigned id, bool& enabled) const override;
    QWidget* CreateView(QWidget* parent) override;

    void AddView(CConsoleUpdateTarget* view);
    void RemoveView(CConsoleUpdateTarget* view);
    void UpdateAllViews(const void* sender, int hint, const CCharRect* rect = nullptr,
                        int value = 0);

    bool IsReading() const { return m_Reading; }
    const std::string& GetInput() const { return m_Input; }
    int GetCaret() const { return m_Caret; }
    const std::string& GetTypeAhead() const { return m_TypeAhead; }
    int GetCurrentLine() const { return m_CurrentLine; }
    // The entered lines, oldest first.
    std::vector<std::string> GetHistory() const;

    // The program-wide count of consecutive stop failures.
    static int StopFailures();

private:
    void NewLine();
    void HistorySearch(bool backwards);
    void EnterLine();
    void ChangedInput(int from, int to);
    // Posts a reply to the thread that sent the request, or to the last reader when unknown.
    void Reply(const KvdeskRequest& request, unsigned message, WPARAM wParam) const;
    void SetPromptCell();

    std::array<std::string, kLines> m_Lines;
    int m_CurrentLine = 0;
    int m_Widest = 0;
    int m_LineWidth = 80;
    std::string m_Input;
    std::string m_HistoryPrefix;
    std::string m_TypeAhead;
    bool m_Reading = false;
    int m_Caret = 0;
    int m_HistoryCursor = -1;
    std::array<std::string, kHistory> m_History;
    int m_HistoryLast = -1;
    int m_PromptColumn = 0, m_PromptRow = 0;
    bool m_Released = false;
    // The threads of the pending line requests, first come first served; the first one is
    // being answered.
    std::deque<std::uint32_t> m_Readers;
    std::uint32_t m_ReplyThread = 0;
    int m_OpenColumn = -1, m_OpenRow = -1;
    int m_CloseColumn = -1, m_CloseRow = -1;
    std::list<std::pair<std::string, std::string>> m_DropFormats;  // newest first
    int (*m_StopFunction)() = nullptr;
    std::list<std::pair<int, std::string>> m_KeyMacros;  // newest first
    std::vector<CConsoleUpdateTarget*> m_Views;
};
