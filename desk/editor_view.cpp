/*
 * Turns the editing component into the script editor and gives it an MDI frame. On its initial
 * update the view is configured, then either reads the document's file or attaches to the first
 * view's text. It serves the editing, find, go-to-line and print commands by sending the component
 * messages, and saving pulls its text out through WriteText. The frame connects to each view's
 * notifications: save-point changes set the document's modified flag, and a typed line end copies
 * the indentation of the nearest non-empty line above. Closing the last frame of a modified script
 * asks to save first.
 */
#include "desk/editor_view.h"

#include <Qsci/qsciprinter.h>
#include <QCloseEvent>
#include <QPainter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "desk/commands.h"
#include "desk/editor_doc.h"
#include "desk/goto_dlg.h"
#include "desk/kvdesk.h"
#include "desk/printing.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/platform/gdi.h"

namespace {

using Sci = QsciScintillaBase;

// Loading and saving go through blocks of this size, whatever the length of the file.
constexpr long kBlock = 1024;

// Words for the component's keyword sets 0, 1 and 2, in that order, separated by spaces.
const char* const kKeywords0 =
    "if else do while for switch others throw try catch goto public search found from int "
    "string bool real this true false void return let in";
const char* const kKeywords1 = "fun proc const var proc macro place thrower constructor type";
const char* const kKeywords2 = "program";

// A lexer style number paired with the text colour it is drawn in.
struct StyleColour {
    int style;
    COLORREF fore;
};

// Each listed style gets its colour on a white background and keeps the default Courier at size 10
// taken from the default style.
const StyleColour kStyles[] = {
    {1, RGB(0, 128, 0)},      {2, RGB(0, 128, 0)},      {3, RGB(128, 128, 128)},
    {8, RGB(128, 128, 128)},  {12, RGB(128, 128, 128)}, {15, RGB(128, 128, 128)},
    {17, RGB(128, 128, 128)}, {18, RGB(128, 128, 128)}, {4, RGB(255, 0, 128)},
    {5, RGB(0, 0, 255)},      {6, RGB(0, 128, 128)},    {7, RGB(0, 128, 128)},
    {9, RGB(0, 128, 128)},    {13, RGB(0, 128, 128)},   {10, RGB(100, 64, 0)},
    {11, RGB(0, 0, 64)},      {16, RGB(200, 100, 0)},   {19, RGB(255, 0, 255)},
    {34, RGB(255, 0, 0)},
};

}  // namespace

// CTextEditView ---------------------------------------------------------------------------

CTextEditView::CTextEditView(CTextEditDoc* document, QWidget* parent)
    : QsciScintillaBase(parent), m_Document(document) {}

// A size below 1, or a null or empty face, leaves that style's size or font as it is, so a call
// with the default arguments sets only the two colours.
void CTextEditView::SetAStyle(int style, COLORREF fore, COLORREF back, int size, const char* face) {
    SendScintilla(SCI_STYLESETFORE, static_cast<unsigned long>(style), long(fore));
    SendScintilla(SCI_STYLESETBACK, static_cast<unsigned long>(style), long(back));
    if (size >= 1) SendScintilla(SCI_STYLESETSIZE, static_cast<unsigned long>(style), long(size));
    if (face != nullptr && *face != '\0')
        SendScintilla(SCI_STYLESETFONT, static_cast<uintptr_t>(style), face);
}

void CTextEditView::Configure() {
    // The language's lexer is the component's C-family lexer: its styles 1 to 19 are the
    // comments, numbers, keywords, strings, operators and identifiers the colours below are
    // meant for (the component's lexer number 65 is another language's, with other styles).
    SendScintilla(SCI_SETLEXER, static_cast<unsigned long>(SCLEX_CPP));
    SendScintilla(SCI_SETSTYLEBITS, 7ul);
    SendScintilla(SCI_SETKEYWORDS, uintptr_t(0), kKeywords0);
    SendScintilla(SCI_SETKEYWORDS, uintptr_t(1), kKeywords1);
    SendScintilla(SCI_SETKEYWORDS, uintptr_t(2), kKeywords2);

    const COLORREF black = RGB(0, 0, 0), white = RGB(255, 255, 255);
    // Order matters: the default style is set first, then STYLECLEARALL copies it to every style,
    // and only then are the single colours given; any colour set before the clear would be
    // overwritten.
    SetAStyle(STYLE_DEFAULT, black, white, 10, "Courier");
    SendScintilla(SCI_STYLECLEARALL);
    for (const StyleColour& s : kStyles) SetAStyle(s.style, s.fore, white);

    SendScintilla(SCI_SETPROPERTY, "fold", "1");
    SendScintilla(SCI_SETPROPERTY, "fold.comment", "1");

    SendScintilla(SCI_SETUSETABS, 0ul);
    SendScintilla(SCI_SETINDENT, 4ul);
    SendScintilla(SCI_SETTABINDENTS, 1ul);
    SendScintilla(SCI_SETBACKSPACEUNINDENTS, 1ul);

    SendScintilla(SCI_SETCARETLINEVISIBLE, 1ul);
    SendScintilla(SCI_SETCARETLINEBACK, static_cast<unsigned long>(RGB(200, 200, 255)));

    // Texts here are UTF-8: typed and shown as such (the bytes themselves are kept as read).
    SendScintilla(SCI_SETCODEPAGE, static_cast<unsigned long>(SC_CP_UTF8));
}

void CTextEditView::OnInitialUpdate() {
    Configure();
    // The first view reads the file only when the document has a path; an untitled script starts
    // empty.
    if (m_Document->AddView(this)) {
        if (!m_Document->GetPathName().empty()) LoadFile(m_Document->GetPathName());
    } else {
        // A further window edits the same text, with the same undo history.
        SendScintilla(SCI_SETDOCPOINTER, 0ul, m_Document->GetTextHandle());
    }
    // Taken after loading, so appending the file's text does not leave the document marked
    // modified; for a view that attached, this marks the shared text saved as well.
    SendScintilla(SCI_SETSAVEPOINT);
}

void CTextEditView::LoadFile(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        // The file went away after it was opened: an empty window, nothing read.
        const std::string text = "Could not read \"" + path + "\": " + std::strerror(errno);
        KvMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
        return;
    }
    char block[kBlock];
    // Reads until fread gives 0, which happens at end of file or on an error; blocks are appended
    // in order, so a 2500-byte file goes in as 1024, 1024 and 452 bytes.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file.get())) > 0;)
        SendScintilla(SCI_APPENDTEXT, static_cast<uintptr_t>(got), block);
    if (std::ferror(file.get())) {
        // Part of the file is missing: saving this text must not replace the file silently.
        const std::string text = "Could not read all of \"" + path + "\": " + std::strerror(errno);
        // Clearing the path makes the next Save ask for a name instead of writing over the file.
        m_Document->SetPathName("");
        KvMessageBox(text.c_str(), MB_OK | MB_ICONSTOP);
    }
}

bool CTextEditView::WriteText(const std::function<bool(const char*, std::size_t)>& write) const {
    const long length = SendScintilla(SCI_GETLENGTH);
    char block[kBlock + 1];  // the range comes back with a terminating NUL
    // With a length of 2500 the ranges are 0-1024, 1024-2048 and 2048-2500, which hands write
    // 1024, 1024 and 452 bytes; an empty text never calls write and answers true.
    for (long at = 0; at < length; at += kBlock) {
        const long end = std::min(at + kBlock, length);
        // The NUL is not passed to write; only end minus at bytes are.
        SendScintilla(SCI_GETTEXTRANGE, at, end, block);
        if (!write(block, static_cast<std::size_t>(end - at))) return false;
    }
    return true;
}

bool CTextEditView::OnCommand(unsigned id) {
    switch (id) {
        case ID_EDIT_UNDO:
            SendScintilla(SCI_UNDO);
            return true;
        case ID_EDIT_REDO:
            SendScintilla(SCI_REDO);
            return true;
        case ID_EDIT_CUT:
            SendScintilla(SCI_CUT);
            return true;
        case ID_EDIT_COPY:
            SendScintilla(SCI_COPY);
            return true;
        case ID_EDIT_PASTE:
            SendScintilla(SCI_PASTE);
            return true;
        case ID_FIND:
            if (CKvdeskApp* app = KvdeskApp()) app->ShowFindDialog();
            return true;
        case ID_REPLACE:
            KvMessageBox("OnBuscarRemplazarctrlh", MB_OK);
            return true;
        case ID_FIND_NEXT:
        case ID_REPLACE_NEXT:
            return true;  // never enabled
        case ID_GOTO_LINE:
            OnGotoLine();
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
            // Without an application nothing is printed, but the command still counts as handled.
            if (CKvdeskApp* app = KvdeskApp())
                KvdeskRunPrintCommand(id, app->Printer(), app->GetMainFrame(),
                                      [this](QPrinter& printer) { Print(printer); });
            return true;
        default:
            return false;
    }
}

void CTextEditView::Print(QPrinter& printer) {
    if (SendScintilla(SCI_GETLENGTH) == 0) {
        // The component's printing is bypassed for an empty text; one page with nothing drawn goes
        // through the shared page printer instead.
        KvdeskPrintPages(printer, 1, [](QPainter&, int) {});
        return;
    }
    // Only a QsciPrinter can print through the component; any other printer, or a printRange that
    // fails, throws an exception naming the printer's target.
    auto* scintilla = dynamic_cast<QsciPrinter*>(&printer);
    if (scintilla == nullptr || !scintilla->printRange(this))
        throw KvException("Cannot print to \"%s\"", KvdeskPrinterTarget(printer).c_str());
}

bool CTextEditView::OnUpdateCommand(unsigned id, bool& enabled) const {
    switch (id) {
        case ID_EDIT_UNDO:
            enabled = SendScintilla(SCI_CANUNDO) != 0;
            return true;
        case ID_EDIT_REDO:
            enabled = SendScintilla(SCI_CANREDO) != 0;
            return true;
        case ID_EDIT_CUT:
        case ID_EDIT_COPY:
            enabled = SendScintilla(SCI_GETSELECTIONEND) != SendScintilla(SCI_GETSELECTIONSTART);
            return true;
        case ID_EDIT_PASTE:
            enabled = SendScintilla(SCI_CANPASTE) != 0;
            return true;
        case ID_FIND:
        case ID_REPLACE:
        case ID_GOTO_LINE:
            enabled = true;
            return true;
        case ID_FILE_PRINT:
        case ID_FILE_PRINT_PREVIEW:
            enabled = true;
            return true;
        case ID_FIND_NEXT:
        case ID_REPLACE_NEXT:
        case ID_FILE_PRINT_DIRECT:
            enabled = false;
            return true;
        default:
            return false;
    }
}

void CTextEditView::OnGotoLine() {
    // The dialog is given the line count plus one. The component numbers lines from 0, so the line
    // entered is reduced by one before the view goes to it.
    CGotoLineDlg dialog(static_cast<int>(SendScintilla(SCI_GETLINECOUNT)) + 1, this);
    if (dialog.exec() == QDialog::Accepted)
        SendScintilla(SCI_GOTOLINE, static_cast<unsigned long>(dialog.GetLine() - 1));
}

// CScintillaFrame -------------------------------------------------------------------------

CScintillaFrame::CScintillaFrame(CTextEditDoc* document) : CSimpleChildFrame(document) {
    // The base constructor has already made the view through the document, so it exists here.
    CTextEditView* view = GetEditView();
    connect(view, &QsciScintillaBase::SCN_CHARADDED, this, &CScintillaFrame::OnCharAdded);
    // The component reports both leaving and reaching its save point, so undoing back to the saved
    // text clears the flag again.
    connect(view, &QsciScintillaBase::SCN_SAVEPOINTREACHED, this,
            [document] { document->SetModifiedFlag(false); });
    connect(view, &QsciScintillaBase::SCN_SAVEPOINTLEFT, this,
            [document] { document->SetModifiedFlag(true); });
}

CTextEditView* CScintillaFrame::GetEditView() const {
    return qobject_cast<CTextEditView*>(GetView());
}

void CScintillaFrame::closeEvent(QCloseEvent* event) {
    auto* document = static_cast<CTextEditDoc*>(GetDocument());
    // Only the last frame asks, since with other frames open the text lives on in them. A refused
    // or failed save keeps the frame; otherwise the base class decides, and it may still keep it.
    if (document->GetFrames().size() == 1 && document->IsModified() && !document->SaveModified()) {
        event->ignore();
        return;
    }
    CSimpleChildFrame::closeEvent(event);
}

void CScintillaFrame::OnCharAdded(int character) {
    CTextEditView* view = GetEditView();
    if (view == nullptr) return;
    const long eolMode = view->SendScintilla(Sci::SCI_GETEOLMODE);
    // A line end is the last character of the current end-of-line sequence: the \n in CRLF or LF
    // mode, or the \r in CR mode, so a CRLF pair indents only once.
    const bool lineEnd =
        (character == '\n' && (eolMode == Sci::SC_EOL_CRLF || eolMode == Sci::SC_EOL_LF)) ||
        (character == '\r' && eolMode == Sci::SC_EOL_CR);
    if (!lineEnd) return;
    const long line =
        view->SendScintilla(Sci::SCI_LINEFROMPOSITION, view->SendScintilla(Sci::SCI_GETCURRENTPOS));
    // The search starts from the line just above the new one. A line holding only spaces is not
    // empty and gives its indentation, even when that is none. With no non-empty line above,
    // nothing changes.
    for (long above = line - 1; above >= 0; --above) {
        const auto at = static_cast<unsigned long>(above);
        if (view->SendScintilla(Sci::SCI_GETLINEENDPOSITION, at) ==
            view->SendScintilla(Sci::SCI_POSITIONFROMLINE, at))
            continue;  // empty lines give no indentation
        const long indentation = view->SendScintilla(Sci::SCI_GETLINEINDENTATION, at);
        if (indentation >= 1) IndentLine(line, indentation);
        return;
    }
}

void CScintillaFrame::IndentLine(long line, long indentation) {
    CTextEditView* view = GetEditView();
    const auto at = static_cast<unsigned long>(line);
    long start = view->SendScintilla(Sci::SCI_GETSELECTIONSTART);
    long end = view->SendScintilla(Sci::SCI_GETSELECTIONEND);
    // The indent positions before and after the change give how far the text after the indentation
    // shifted.
    const long before = view->SendScintilla(Sci::SCI_GETLINEINDENTPOSITION, at);
    view->SendScintilla(Sci::SCI_SETLINEINDENTATION, at, indentation);
    const long after = view->SendScintilla(Sci::SCI_GETLINEINDENTPOSITION, at);
    const long moved = after - before;
    // The selection keeps its place in the text around the changed indentation.
    const auto adjust = [&](long& position) {
        if (moved > 0) {
            if (position >= before) position += moved;
        } else if (moved < 0 && position >= after) {
            position = position < before ? after : position + moved;
        }
    };
    // For example, indentation growing from position 10 to 14 moves a caret at 10 or beyond by 4.
    // Shrinking from 14 to 10 sends 12 to 10 and 20 to 16. Positions before the indentation stay
    // where they are.
    adjust(start);
    adjust(end);
    view->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(start), end);
}
