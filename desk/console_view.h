// The view of a console: a grid of fixed character cells that paints every cell itself, the
// input line with its matching brackets in red, a blinking caret at the input position,
// selection by cells with the mouse, copy and paste through the clipboard, and dropped text
// and files.
//
// Cell (column, row) covers the pixels (column * character width, row * line height) up to
// the next cell, in scrolled (logical) coordinates. Printing draws the same cells.
#pragma once

#include <QAbstractScrollArea>
#include <QFont>
#include <QTimer>

#include "desk/console_doc.h"
#include "desk/frames.h"

class QPrinter;

class CConsoleView : public QAbstractScrollArea, public CConsoleUpdateTarget, public KvdeskView {
    Q_OBJECT
public:
    CConsoleView(CConsoleDoc* document, QWidget* parent = nullptr);
    ~CConsoleView() override;

    CConsoleDoc* GetDocument() const { return m_Document; }

    void OnUpdate(const void* sender, int hint, const CCharRect* rect, int value) override;
    void OnDocumentGone() override;

    int CharWidth() const { return m_CharWidth; }
    int LineHeight() const { return m_LineHeight; }
    int VisibleColumns() const { return m_VisibleColumns; }
    int VisibleRows() const { return m_VisibleRows; }
    // Replaces the font's cell metrics (a font whose cells have exactly this size).
    void SetCellSize(int charWidth, int lineHeight);

    bool IsSelecting() const { return m_Selecting; }
    // The selected text, rows joined by "\r\n".
    std::string SelectedText() const;
    bool CanPaste() const;
    // The cell under a point of the viewport.
    CConsoleDoc::Cell CellAt(const QPoint& point) const;
    // The top row shown.
    int TopRow() const;

    // Print, print direct and print preview, on the application's printer.
    bool OnViewCommand(unsigned id) override;
    // Prints every row of the text, as many as fit on a sheet, in the screen's cell size scaled
    // to the printer's resolution (smaller when the widest row would not fit the sheet).
    void Print(QPrinter& printer);

public slots:
    // Edit commands (the main frame sends them to the focused widget).
    void copy();
    void cut();
    void paste();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void OnChar(unsigned char c);
    // Visible rows and columns from the viewport's size.
    void ComputeVisible();
    void SetScrollSizes();
    QPoint ScrollOffset() const;
    // A rectangle of logical pixels as viewport pixels.
    QRect ToDevice(const QRect& logical) const;
    QRect CellRect(const CConsoleDoc::Cell& cell) const;
    void ShowCaret();
    void HideCaret();
    bool InSelection(const CConsoleDoc::Cell& cell) const;
    // The selection's first and last cells in text order.
    void SelectionBounds(CConsoleDoc::Cell& start, CConsoleDoc::Cell& end) const;
    void FeedText(const QByteArray& text);
    // Draws rows first .. last with the font, each filled with the window colour up to the
    // logical x right; the painter already set to logical pixels.
    void DrawCells(QPainter& painter, int first, int last, int right, const QFont& font) const;

    CConsoleDoc* m_Document;
    QFont m_Font;
    int m_LineHeight = 0;
    int m_CharWidth = 0;
    int m_VisibleRows = 0;
    int m_VisibleColumns = 0;
    bool m_Focused = false;
    bool m_Initialised = false;
    CConsoleDoc::Cell m_Anchor{-1, 0};
    CConsoleDoc::Cell m_End{0, 0};
    bool m_Selecting = false;
    bool m_CaretShown = false;
    bool m_CaretOn = false;
    QRect m_CaretRect;  // viewport pixels
    QTimer m_Blink;
};
