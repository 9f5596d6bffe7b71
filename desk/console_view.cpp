/*
 * Draws a console document as a grid of fixed cells and turns keys, mouse, clipboard and drops
 * into calls on that document. Typed characters pass through OnChar, where a key macro takes
 * precedence over KeyIn, while the editing keys go straight to KeyIn. Document changes come back
 * through OnUpdate, which acts by hint: it repaints cell or input rectangles, shows or hides the
 * caret, resizes the scroll ranges or scrolls to the caret row. The view gives the document its
 * visible column count to wrap at on first show, on focus in and on viewport resizes while
 * focused. Painting and printing share DrawCells, which works in logical pixels, that is viewport
 * pixels plus the scroll offset. After OnDocumentGone the document pointer is null, and painting,
 * focus, resize, update and print handling check for that.
 */
#include "desk/console_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPrinter>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

#include "desk/kvdesk.h"
#include "desk/printing.h"
#include "services/gui/input_map.h"

namespace {

// "Consolas" 10 pt where it is installed, else the system's fixed-pitch family.
QFont ConsoleFont() {
    QFont font("Consolas", 10);
    font.setStyleHint(QFont::TypeWriter);
    // QFontInfo reports the family actually matched, so a missing Consolas shows up here as
    // another family name.
    if (QFontInfo(font).family().compare("Consolas", Qt::CaseInsensitive) != 0) {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(10);
    }
    // Cells show the pen's colour exactly (the brackets are pure red).
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Text order: row first, then column. The test is strict, so a cell is never before itself; (5, 1)
// is before (0, 2).
bool Before(const CConsoleDoc::Cell& a, const CConsoleDoc::Cell& b) {
    return a.row < b.row || (a.row == b.row && a.column < b.column);
}

// Cells hold bytes; a byte is shown as its Latin-1 character.
QString Shown(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

CConsoleView::CConsoleView(CConsoleDoc* document, QWidget* parent)
    : QAbstractScrollArea(parent), m_Document(document), m_Font(ConsoleFont()) {
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    // Every cell is painted here: no background of the viewport's own.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    const QFontMetrics metrics(m_Font);
    // A negative leading counts as zero, and the minimum of 1 keeps ComputeVisible, CellAt and
    // TopRow from dividing by zero.
    m_LineHeight = std::max(1, metrics.height() + std::max(0, metrics.leading()));
    m_CharWidth = std::max(1, metrics.averageCharWidth());
    // Each timeout toggles the caret, so half the flash time gives one full on-and-off cycle per
    // flash time; 500 ms is used when the platform reports zero or less.
    m_Blink.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2
                                                            : 500);
    // Only the caret's rectangle is repainted on each tick, not the whole viewport.
    connect(&m_Blink, &QTimer::timeout, this, [this] {
        m_CaretOn = !m_CaretOn;
        viewport()->update(m_CaretRect);
    });
    // From here on, the document's UpdateAllViews reaches OnUpdate; the destructor undoes this
    // unless the document has already gone.
    m_Document->AddView(this);
}

CConsoleView::~CConsoleView() {
    // The pointer is null once OnDocumentGone has run, when the document is being destroyed, so
    // there is nothing to remove from.
    if (m_Document != nullptr) m_Document->RemoveView(this);
}

void CConsoleView::OnDocumentGone() {
    // Nothing more to show: the view goes with its frame right after.
    m_Document = nullptr;
    m_Blink.stop();
}

void CConsoleView::SetCellSize(int charWidth, int lineHeight) {
    m_CharWidth = std::max(1, charWidth);
    m_LineHeight = std::max(1, lineHeight);
    ComputeVisible();
    // Before the first show the document keeps its width; showEvent makes the first SetWidth call.
    if (m_Initialised) m_Document->SetWidth(m_VisibleColumns);
    SetScrollSizes();
    viewport()->update();
}

// Geometry -----------------------------------------------------------------------------------

void CConsoleView::ComputeVisible() {
    // Integer division drops a partly visible row or column: a viewport 37 pixels high with
    // 16-pixel lines has 2 visible rows.
    m_VisibleRows = viewport()->height() / m_LineHeight;
    m_VisibleColumns = viewport()->width() / m_CharWidth;
}

void CConsoleView::SetScrollSizes() {
    const CConsoleDoc::Extent extent = m_Document->GetExtent();
    const int width = extent.columns * m_CharWidth;
    const int height = extent.rows * m_LineHeight;
    // Ranges are in pixels, content size minus viewport size, never negative: 120 rows of 16
    // pixels in a 400-pixel viewport give 0 .. 1520.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(m_CharWidth);
    verticalScrollBar()->setRange(0, std::max(0, height - viewport()->height()));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(m_LineHeight);
}

QPoint CConsoleView::ScrollOffset() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

QRect CConsoleView::ToDevice(const QRect& logical) const {
    return logical.translated(-ScrollOffset());
}

QRect CConsoleView::CellRect(const CConsoleDoc::Cell& cell) const {
    return QRect(cell.column * m_CharWidth, cell.row * m_LineHeight, m_CharWidth, m_LineHeight);
}

CConsoleDoc::Cell CConsoleView::CellAt(const QPoint& point) const {
    const QPoint logical = point + ScrollOffset();
    // Points left of or above the text clamp to column or row 0 before the division.
    return {std::max(0, logical.x()) / m_CharWidth, std::max(0, logical.y()) / m_LineHeight};
}

int CConsoleView::TopRow() const {
    // A partly scrolled row counts as the top row when it holds the viewport's top edge.
    return verticalScrollBar()->value() / m_LineHeight;
}

void CConsoleView::showEvent(QShowEvent* event) {
    QAbstractScrollArea::showEvent(event);
    // Only the first show sets the width; later width changes come from focus and viewport
    // resizes.
    if (m_Initialised) return;
    // The initial update: the document wraps at the width shown.
    m_Initialised = true;
    ComputeVisible();
    m_Document->SetWidth(m_VisibleColumns);
    SetScrollSizes();
}

void CConsoleView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // The scroll ranges depend on the viewport size, so they are recomputed on every resize.
    if (m_Document != nullptr) SetScrollSizes();
}

bool CConsoleView::viewportEvent(QEvent* event) {
    // The client area is the viewport: scroll bars coming and going resize it too.
    if (event->type() == QEvent::Resize && m_Document != nullptr) {
        ComputeVisible();
        // Only the focused view sets the width, so with several views the one being typed in
        // decides where the document wraps.
        if (m_Focused) m_Document->SetWidth(m_VisibleColumns);
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// Cells are painted at logical positions shifted by the scroll offset, so the whole viewport is
// repainted, and the caret rectangle, kept in viewport pixels, is recomputed.
void CConsoleView::scrollContentsBy(int, int) {
    if (m_CaretShown) ShowCaret();
    viewport()->update();
}

// Caret --------------------------------------------------------------------------------------

void CConsoleView::ShowCaret() {
    const QRect old = m_CaretRect;
    const QRect cell = CellRect(m_Document->GetCaretCell());
    // The caret is a bar 2 pixels wide at the left edge of the caret cell, converted to viewport
    // pixels.
    m_CaretRect = ToDevice(QRect(cell.left(), cell.top(), 2, m_LineHeight));
    m_CaretShown = true;
    m_CaretOn = true;
    // Restarting the timer keeps the caret lit right after it moves instead of possibly mid-blink.
    m_Blink.start();
    // Repainting the old rectangle erases the caret from its previous position.
    viewport()->update(old);
    viewport()->update(m_CaretRect);
}

void CConsoleView::HideCaret() {
    if (!m_CaretShown) return;
    m_CaretShown = false;
    m_Blink.stop();
    viewport()->update(m_CaretRect);
}

void CConsoleView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    if (m_Document == nullptr) return;
    m_Focused = true;
    ComputeVisible();
    m_Document->SetWidth(m_VisibleColumns);
    if (m_Document->IsReading()) ShowCaret();
}

void CConsoleView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    if (m_Document == nullptr) return;
    m_Focused = false;
    if (m_Document->IsReading()) HideCaret();
}

// Updates ------------------------------------------------------------------------------------

void CConsoleView::OnUpdate(const void* sender, int hint, const CCharRect* rect, int value) {
    // A view's own selection updates come with itself as sender and keep the selection; any change
    // from elsewhere drops it.
    if (sender != this && m_Selecting) {
        // Any change of the document removes the selection.
        m_Selecting = false;
        viewport()->update();
    }
    switch (hint) {
        case CONSOLE_HINT_OUTPUT: {
            // Inclusive cells become an inclusive pixel rectangle: cells 2 .. 4 of row 3 with 8 ×
            // 16 cells cover x 16 .. 39, y 48 .. 63.
            const QRect logical(
                QPoint(rect->left * m_CharWidth, rect->top * m_LineHeight),
                QPoint((rect->right + 1) * m_CharWidth - 1, (rect->bottom + 1) * m_LineHeight - 1));
            viewport()->update(ToDevice(logical));
            return;
        }
        case CONSOLE_HINT_CARET:
            // Only the focused view shows a caret.
            if (!m_Focused) return;
            if (m_Document->IsReading())
                ShowCaret();
            else
                HideCaret();
            return;
        case CONSOLE_HINT_INPUT: {
            const CConsoleDoc::Cell first = m_Document->OffsetToCell(rect->left);
            const CConsoleDoc::Cell second = m_Document->OffsetToCell(rect->right);
            QRect logical;
            // Input that wraps crosses row ends, so when the changed offsets fall on different
            // rows, every row between them is repainted at the full line width.
            if (first.row != second.row)
                logical = QRect(QPoint(0, first.row * m_LineHeight),
                                QPoint(m_Document->GetWidth() * m_CharWidth - 1,
                                       (second.row + 1) * m_LineHeight - 1));
            else
                logical = QRect(QPoint(first.column * m_CharWidth, first.row * m_LineHeight),
                                QPoint((second.column + 1) * m_CharWidth - 1,
                                       (second.row + 1) * m_LineHeight - 1));
            viewport()->update(ToDevice(logical));
            // An input change can move the caret, so its rectangle is recomputed.
            if (m_Focused && m_Document->IsReading()) ShowCaret();
            return;
        }
        case CONSOLE_HINT_EXTENT:
            SetScrollSizes();
            return;
        case CONSOLE_HINT_CARET_ROW: {
            const int top = TopRow();
            // Follow the caret only while the user has not scrolled it out of sight.
            if (!(m_Focused && m_Document->IsReading()) &&
                (value < top || value > top + m_VisibleRows))
                return;
            const int row = m_Document->GetCaretRow();
            int newTop = top;
            // Scrolls as little as needed: with top 10 and 20 visible rows, a caret on row 35
            // gives a new top of 16.
            if (row < top)
                newTop = row;
            else if (row >= top + m_VisibleRows)
                newTop = row - m_VisibleRows + 1;
            if (newTop == top && horizontalScrollBar()->value() == 0) return;
            // The ranges are updated first so that the new top, possibly on rows just added, is
            // not clamped to the old maximum.
            SetScrollSizes();
            verticalScrollBar()->setValue(newTop * m_LineHeight);
            horizontalScrollBar()->setValue(0);
            return;
        }
        // Hint 0, sent on a mouse press, and any unknown hint repaint everything.
        default:
            viewport()->update();
            return;
    }
}

// Drawing ------------------------------------------------------------------------------------

void CConsoleView::SelectionBounds(CConsoleDoc::Cell& start, CConsoleDoc::Cell& end) const {
    start = m_Anchor;
    end = m_End;
    // The anchor and the end can be in either order, since a drag can go up or left.
    if (Before(end, start)) std::swap(start, end);
}

bool CConsoleView::InSelection(const CConsoleDoc::Cell& cell) const {
    if (!m_Selecting) return false;
    CConsoleDoc::Cell start, end;
    SelectionBounds(start, end);
    // Half-open: the start cell is selected, the end cell is not.
    return !Before(cell, start) && Before(cell, end);
}

void CConsoleView::paintEvent(QPaintEvent* event) {
    if (m_Document == nullptr) return;
    QPainter painter(viewport());
    // The update region, moved from viewport into logical pixels.
    const QRect clip = event->rect().translated(ScrollOffset());  // logical pixels
    if (clip.isEmpty()) return;
    painter.translate(-ScrollOffset());
    // The row under the clip's bottom plus one more are drawn, so partly visible rows are covered.
    DrawCells(painter, clip.top() / m_LineHeight, clip.bottom() / m_LineHeight + 1, clip.right(),
              m_Font);
    if (m_CaretShown && m_CaretOn) {
        // The caret rectangle is already in viewport pixels, so the scroll translation is removed
        // first.
        painter.resetTransform();
        painter.fillRect(m_CaretRect, palette().color(QPalette::Text));
    }
}

void CConsoleView::DrawCells(QPainter& painter, int firstRow, int lastRow, int right,
                             const QFont& font) const {
    painter.setFont(font);
    const QPalette& colours = palette();
    const QColor window = colours.color(QPalette::Base);
    const QColor text = colours.color(QPalette::Text);
    const QColor highlight = colours.color(QPalette::Highlight);
    const QColor highlightText = colours.color(QPalette::HighlightedText);
    const int ascent = QFontMetrics(font).ascent();

    CConsoleDoc::Cell start{0, 0}, end{0, 0};
    if (m_Selecting) SelectionBounds(start, end);

    // Draws text from a column, each byte in its cell.
    auto piece = [&](const QString& line, int from, int to, int row, const QColor& fore,
                     const QColor& back) {
        // Fills the background first, then draws each non-space byte alone at its own cell, so
        // glyphs keep to the grid; spaces need only the background.
        if (to <= from) return;
        painter.fillRect(
            QRect(from * m_CharWidth, row * m_LineHeight, (to - from) * m_CharWidth, m_LineHeight),
            back);
        painter.setPen(fore);
        for (int i = from; i < to; ++i)
            if (line[i] != ' ')
                painter.drawText(QPoint(i * m_CharWidth, row * m_LineHeight + ascent),
                                 QString(line[i]));
    };

    for (int row = firstRow; row <= lastRow; ++row) {
        const QString line = Shown(m_Document->GetLine(row));
        const int length = static_cast<int>(line.size());
        if (!m_Selecting || row < start.row || row > end.row) {
            piece(line, 0, length, row, text, window);
        } else {
            // Selection columns are clamped to the row's length: a selection starting at column 8
            // of a 5-byte row highlights nothing on that row, and only text cells, never the empty
            // space after it, are highlighted.
            const int from = row == start.row ? std::min(start.column, length) : 0;
            const int to = row == end.row ? std::min(end.column, length) : length;
            piece(line, 0, from, row, text, window);
            piece(line, from, std::max(from, to), row, highlightText, highlight);
            piece(line, std::max(from, to), length, row, text, window);
        }
        const int end = length * m_CharWidth;
        // The viewport does not fill its own background, so the space past the row's text up to
        // the right edge is filled here, or old pixels would remain.
        if (right >= end)
            painter.fillRect(
                QRect(QPoint(end, row * m_LineHeight), QPoint(right, (row + 1) * m_LineHeight - 1)),
                window);
    }

    // The matching brackets, in pure red.
    const QColor red(255, 0, 0);
    // Drawn after the rows so they cover the plain glyphs; a column below zero means no bracket is
    // set, and a bracket in the selection keeps the highlight background.
    for (const auto& [cell, bracket] : {std::pair{m_Document->GetOpenBracket(), QChar('(')},
                                        std::pair{m_Document->GetCloseBracket(), QChar(')')}}) {
        if (cell.column < 0) continue;
        painter.fillRect(CellRect(cell), InSelection(cell) ? highlight : window);
        painter.setPen(red);
        painter.drawText(QPoint(cell.column * m_CharWidth, cell.row * m_LineHeight + ascent),
                         QString(bracket));
    }
}

// Printing -----------------------------------------------------------------------------------

bool CConsoleView::OnViewCommand(unsigned id) {
    CKvdeskApp* app = KvdeskApp();
    // Returns false, so the command stays unhandled, without an application or document.
    if (app == nullptr || m_Document == nullptr) return false;
    return KvdeskRunPrintCommand(id, app->Printer(), app->GetMainFrame(),
                                 [this](QPrinter& printer) { Print(printer); });
}

void CConsoleView::Print(QPrinter& printer) {
    if (m_Document == nullptr) return;
    const int rows = m_Document->GetExtent().rows;
    int columns = 1;
    // The widest row in characters, at least 1, so the scale below never divides by zero.
    for (int row = 0; row < rows; ++row)
        columns = std::max(columns, static_cast<int>(m_Document->GetLine(row).size()));
    // Screen pixels to printer pixels; the font in pixels, so that it scales with the cells.
    const QSize sheet(printer.width(), printer.height());
    // Screen pixels to printer pixels, then made smaller so the widest row fits: a 600 dpi printer
    // over a 96 dpi screen gives 6.25, and 100 columns of 8 pixels on a 4800-pixel sheet limit it
    // to 6.
    double scale = static_cast<double>(printer.logicalDpiY()) / std::max(1, logicalDpiY());
    scale = std::min(scale, static_cast<double>(sheet.width()) / (columns * m_CharWidth));
    // Catches a scale of zero, below zero or not a number.
    if (!(scale > 0)) scale = 1;
    QFont font = m_Font;
    font.setPixelSize(std::max(1, QFontInfo(m_Font).pixelSize()));
    // The sheet's size in screen pixels, that is, before scaling.
    const int width = static_cast<int>(sheet.width() / scale);
    const int rowsPerPage = std::max(1, static_cast<int>(sheet.height() / scale) / m_LineHeight);
    // Rounds up: 130 rows at 60 rows a page make 3 pages, the last one with 10 rows.
    const int pages = std::max(1, (rows + rowsPerPage - 1) / rowsPerPage);
    KvdeskPrintPages(printer, pages, [&](QPainter& painter, int page) {
        const int first = page * rowsPerPage;
        const int shown = std::min(rowsPerPage, rows - first);
        // Only the sheet's rows: a row drawn past the sheet would still be in its text.
        painter.setClipRect(QRectF(0, 0, width * scale, shown * m_LineHeight * scale));
        painter.scale(scale, scale);
        // Moves the page's first row to the top of the sheet.
        painter.translate(0, -first * m_LineHeight);
        // The fill reaches the sheet's full logical width, not just the text.
        DrawCells(painter, first, first + shown - 1, width - 1, font);
    });
}

// Keys ---------------------------------------------------------------------------------------

void CConsoleView::OnChar(unsigned char c) {
    // A macro bound to the code replaces the character; only without one does the line editor get
    // it.
    if (!m_Document->PlayKeyMacro(c)) m_Document->KeyIn(c);
}

void CConsoleView::keyPressEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (!control && !alt) {
        // The movement and editing keys of the line editor.
        static constexpr std::pair<int, unsigned char> kKeys[] = {
            {Qt::Key_Escape, 1}, {Qt::Key_Home, 2}, {Qt::Key_End, 3},  {Qt::Key_Left, 4},
            {Qt::Key_Right, 5},  {Qt::Key_Up, 6},   {Qt::Key_Down, 7}, {Qt::Key_Delete, 14}};
        unsigned char code = 0;
        for (const auto& [key, editorCode] : kKeys)
            if (event->key() == key) code = editorCode;
        if (code != 0) {
            m_Document->KeyIn(code);
            return;
        }
    }
    // The character the key types. Ctrl with a letter types its control code, which Qt does
    // not always give as text.
    const int key = event->key();
    if (control && !alt && key >= Qt::Key_A && key <= Qt::Key_Z) {
        // Ctrl+A gives 1, Ctrl+Z gives 26. Ctrl+A shares its code with Escape but goes through
        // OnChar, so a macro on code 1 applies to it alone.
        OnChar(static_cast<unsigned char>(key - Qt::Key_A + 1));
        return;
    }
    // With any modifiers these keys give their ASCII codes: backspace 8, carriage return 13, tab
    // 9.
    switch (key) {
        case Qt::Key_Backspace:
            OnChar(8);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            OnChar(13);
            return;
        case Qt::Key_Tab:
            OnChar(9);
            return;
        default:
            break;
    }
    // Characters outside Latin-1 become '?' in the conversion.
    const QByteArray typed = event->text().toLatin1();
    // Alt combinations and keys without text go to the base class, so shortcuts are not typed into
    // the console.
    if (typed.isEmpty() || alt) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    for (char c : typed) OnChar(static_cast<unsigned char>(c));
}

void CConsoleView::keyReleaseEvent(QKeyEvent* event) {
    KvTrackKeyEvent(*event);
    QAbstractScrollArea::keyReleaseEvent(event);
}

// Mouse --------------------------------------------------------------------------------------

void CConsoleView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    // Anchor and end start at the pressed cell; an existing selection is dropped and the whole
    // view repainted with hint 0.
    m_Anchor = m_End = CellAt(event->position().toPoint());
    if (m_Selecting) {
        m_Selecting = false;
        OnUpdate(this, 0, nullptr, 0);
    }
}

void CConsoleView::mouseMoveEvent(QMouseEvent* event) {
    // The anchor column is -1 until the first press, so a drag that did not start here selects
    // nothing.
    if (!(event->buttons() & Qt::LeftButton) || m_Anchor.column < 0) return;
    const CConsoleDoc::Cell cell = CellAt(event->position().toPoint());
    // A drag that stays in one cell never becomes a selection, so the release still counts as a
    // click.
    if (cell == m_End) return;
    m_Selecting = true;
    // Covers the rows between the old end and the new one, whether the selection grows or shrinks.
    const CCharRect rows{0, std::min(m_End.row, cell.row), m_Document->GetExtent().columns,
                         std::max(m_End.row, cell.row)};
    m_End = cell;
    OnUpdate(this, CONSOLE_HINT_OUTPUT, &rows, 0);
}

void CConsoleView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // A click without a drag places the caret; after a drag the selection stays and the caret does
    // not move.
    if (!m_Selecting) {
        const CConsoleDoc::Cell cell = CellAt(event->position().toPoint());
        m_Document->SetCaretFromCell(cell.column, cell.row);
    }
}

// Clipboard and drops ------------------------------------------------------------------------

std::string CConsoleView::SelectedText() const {
    if (!m_Selecting) return {};
    CConsoleDoc::Cell start, end;
    SelectionBounds(start, end);
    auto part = [](const std::string& line, int from, int to) {
        // Columns past the row's text yield an empty part; the end column is excluded, matching
        // InSelection: columns 2 .. 5 of "abcdef" give "cde".
        from = std::clamp(from, 0, static_cast<int>(line.size()));
        to = std::clamp(to, from, static_cast<int>(line.size()));
        return line.substr(from, to - from);
    };
    if (start.row == end.row) return part(m_Document->GetLine(start.row), start.column, end.column);
    // INT32_MAX takes the rest of the first row.
    std::string text = part(m_Document->GetLine(start.row), start.column, INT32_MAX);
    for (int row = start.row + 1; row < end.row; ++row) text += "\r\n" + m_Document->GetLine(row);
    text += "\r\n" + part(m_Document->GetLine(end.row), 0, end.column);
    return text;
}

void CConsoleView::copy() {
    if (!m_Selecting) return;
    const std::string text = SelectedText();
    // Converted back through Latin-1, as the cells are shown.
    QApplication::clipboard()->setText(Shown(text));
}

void CConsoleView::cut() {}

bool CConsoleView::CanPaste() const {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

void CConsoleView::FeedText(const QByteArray& text) {
    // Each byte goes straight to the line editor, so pasted and dropped text never triggers key
    // macros.
    for (char c : text) m_Document->KeyIn(static_cast<unsigned char>(c));
}

void CConsoleView::paste() {
    if (!CanPaste()) return;
    const QString text = QApplication::clipboard()->text();
    // The text becomes the clipboard's only content.
    QApplication::clipboard()->setText(text);
    FeedText(text.toLatin1());
}

void CConsoleView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CConsoleView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasText() || event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void CConsoleView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    QStringList files;
    // Only local files count; URLs of other kinds are ignored.
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    // Files win over text when a drop carries both.
    if (!files.isEmpty()) {
        // Dropped files type their paths.
        for (const QString& file : files) m_Document->DropFile(file.toLocal8Bit().constData());
        event->acceptProposedAction();
        return;
    }
    if (!data->hasText()) {
        event->ignore();
        return;
    }
    QString text = data->text();
    // The text ends at its first NUL character.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0) text.truncate(nul);
    // As with paste, the dropped text also becomes the clipboard's only content.
    QApplication::clipboard()->setText(text);
    FeedText(text.toLatin1());
    event->acceptProposedAction();
}
