// CValueListCtrl: a list whose values in column 1 can be edited in place. In report view, a
// click on column 1 of the row that already has the focus opens an edit box (CListValueEdit)
// over that cell; when the box loses the keyboard focus (Enter, Escape, a click elsewhere, a
// scroll of the list) it reports the end of the edit, the list stores the new text (not after
// Escape) and the box deletes itself.
//
// The list is a QTreeWidget without a tree: rows are its top-level items, columns its header's.
// Points are client coordinates of the list's rows area (its viewport). The row holding the
// current item has the focus state. A plain list-view mode and the edit-labels flag stand for
// the platform's view styles.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QTreeWidget>

#include "services/platform/gdi.h"

class CListValueEdit;

// The end of an edit as the list is told it (the platform's LVN_ENDLABELEDIT): the row, the
// column, the text typed, or none after Escape.
struct KvListEndEdit {
    int item;
    int subItem;
    const QString* text;
};

class CValueListCtrl : public QTreeWidget {
    Q_OBJECT

public:
    explicit CValueListCtrl(QWidget* parent = nullptr);

    // ---- The platform list's operations used here
    int InsertColumn(int column, const QString& heading, Qt::Alignment format = Qt::AlignLeft,
                     int width = 80);
    int InsertItem(int row, const QString& text);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    int GetItemCount() const { return topLevelItemCount(); }
    int GetColumnCount() const { return columnCount(); }
    int GetColumnWidth(int column) const { return columnWidth(column); }
    void SetColumnWidth(int column, int width) { setColumnWidth(column, width); }
    // The row under the point, -1 when none.
    int HitTest(QPoint point) const;
    // The first row shown and how many rows fit whole.
    int GetTopIndex() const;
    int GetCountPerPage() const;
    // The row's bounds across all columns, in client coordinates; false for no such row.
    bool GetItemBounds(int row, QRect* bounds) const;
    bool EnsureVisible(int row);
    // The focus state: the row of the current item.
    bool IsFocused(int row) const;
    // Selects the row and gives it the focus.
    void SetSelectedFocused(int row);

    // Report view (the default) or a plain list.
    void SetReportView(bool on) { m_Report = on; }
    bool IsReportView() const { return m_Report; }
    // Whether a click may open an edit box (the platform's edit-labels style); off at first.
    void SetEditLabels(bool on) { m_EditLabels = on; }
    bool GetEditLabels() const { return m_EditLabels; }

    // ---- The value list
    // Row and column of the cell under the point, -1 when none.
    int HitTestEx(QPoint point, int* column) const;
    // Opens the edit box over the cell, or returns null.
    CListValueEdit* EditSubLabel(int row, int column);
    // Stores the edited text (nothing after Escape); the result is 0.
    void OnLvnEndlabeledit(const KvListEndEdit* info, long* result);
    // A press: the list's own selection, then selection of the row or editing of the cell.
    void OnLButtonDown(QMouseEvent* event);

signals:
    // The edit of a cell ended (text null after Escape), after the list stored it.
    void EndLabelEdit(int item, int subItem, const QString* text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    bool m_Report = true;
    bool m_EditLabels = false;
};

// The in-place edit box; made by CValueListCtrl::EditSubLabel, it deletes itself.
class CListValueEdit : public QLineEdit {
public:
    // The identifier the box is created with.
    static constexpr int kControlId = 1000;

    CListValueEdit(int item, int subItem, const QString& initialText);

    // Puts the box over the cell of the list with the alignment: list font, the initial text
    // selected, the keyboard focus.
    void Create(CValueListCtrl* list, const QRect& rect, Qt::Alignment alignment);

    int GetItem() const { return m_Item; }
    int GetSubItem() const { return m_SubItem; }
    bool IsCancelled() const { return m_Cancelled; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    CValueListCtrl* List() const;
    // Reports the end of the edit to the list and lets the box go.
    void EndEdit();

    int m_Item;
    int m_SubItem;
    QString m_InitialText;
    bool m_Cancelled = false;
    bool m_Ended = false;
};
