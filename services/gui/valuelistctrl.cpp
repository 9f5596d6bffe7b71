/*
 * Turns a QTreeWidget into a flat report list whose rows and columns are addressed by index, with
 * cells edited in place through a CListValueEdit line edit placed over them. A left press goes to
 * OnLButtonDown, which uses HitTestEx to find the row and column under the mouse. A press on
 * column 1 of the row that already has the focus opens the box through EditSubLabel when
 * m_EditLabels is set. The box lives in the list's viewport, and whatever takes its focus ends it.
 * EndEdit then reports once to OnLvnEndlabeledit and the EndLabelEdit signal, and deletes the box.
 */
#include "services/gui/valuelistctrl.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>

// ---- CValueListCtrl

CValueListCtrl::CValueListCtrl(QWidget* parent) : QTreeWidget(parent) {
    // Items are top-level rows only, with no indentation, so column 0 starts at the row's left
    // edge.
    setRootIsDecorated(false);
    setIndentation(0);
    // The list starts with no columns; InsertColumn adds them.
    setColumnCount(0);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);  // columns as narrow as they are set
}

int CValueListCtrl::InsertColumn(int column, const QString& heading, Qt::Alignment format,
                                 int width) {
    // A column past the end appends: with 3 columns, 7 becomes 3.
    column = std::clamp(column, 0, columnCount());
    QTreeWidgetItem* head = headerItem();
    const int count = columnCount();
    setColumnCount(count + 1);
    // Shift the later headings and cells one column on.
    for (int c = count; c > column; --c) {
        head->setText(c, head->text(c - 1));
        head->setTextAlignment(c, Qt::Alignment(head->textAlignment(c - 1)));
        setColumnWidth(c, columnWidth(c - 1));
        for (int r = 0; r < topLevelItemCount(); ++r)
            topLevelItem(r)->setText(c, topLevelItem(r)->text(c - 1));
    }
    head->setText(column, heading);
    head->setTextAlignment(column, format);
    setColumnWidth(column, width);
    for (int r = 0; r < topLevelItemCount(); ++r) topLevelItem(r)->setText(column, QString());
    // Returns the clamped index, which may differ from the one asked for.
    return column;
}

int CValueListCtrl::InsertItem(int row, const QString& text) {
    // A row past the end appends; only column 0 gets text.
    row = std::clamp(row, 0, topLevelItemCount());
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    insertTopLevelItem(row, item);
    return row;
}

bool CValueListCtrl::SetItemText(int row, int column, const QString& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    // A missing row or out-of-range column changes nothing and returns false.
    if (item == nullptr || column < 0 || column >= columnCount()) return false;
    item->setText(column, text);
    return true;
}

QString CValueListCtrl::GetItemText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item == nullptr ? QString() : item->text(column);
}

int CValueListCtrl::HitTest(QPoint point) const {
    const QModelIndex index = indexAt(point);
    // Gives -1 when no row lies under the point; the column is not reported here.
    return index.isValid() ? index.row() : -1;
}

int CValueListCtrl::GetTopIndex() const {
    const QModelIndex index = indexAt(QPoint(0, 0));
    // Gives the row at the viewport's top-left corner, or 0 when no row is there.
    return index.isValid() ? index.row() : 0;
}

int CValueListCtrl::GetCountPerPage() const {
    const QTreeWidgetItem* first = topLevelItem(0);
    // The first row's height stands for every row, and only whole rows count: a viewport 100 high
    // with rows 18 high gives 5. An empty list gives 0.
    const int rowHeight = first != nullptr ? visualItemRect(first).height() : 0;
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

bool CValueListCtrl::GetItemBounds(int row, QRect* bounds) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) return false;
    const QRect cell = visualItemRect(item);
    *bounds = QRect(-header()->offset(), cell.top(), header()->length(), cell.height());
    return true;
}

bool CValueListCtrl::EnsureVisible(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) return false;
    scrollToItem(item);
    return true;
}

bool CValueListCtrl::IsFocused(int row) const {
    const QTreeWidgetItem* item = currentItem();
    return item != nullptr && indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item)) == row;
}

void CValueListCtrl::SetSelectedFocused(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (item == nullptr) return;
    setCurrentItem(item);
    item->setSelected(true);
}

int CValueListCtrl::HitTestEx(QPoint point, int* column) const {
    const int row = HitTest(point);
    // Column 0 is reported unless a report-mode cell is found below.
    if (column != nullptr) *column = 0;
    if (!m_Report) return row;
    const int top = GetTopIndex();
    // Only rows that exist: the visible page may reach past the last one.
    const int last = std::min(top + GetCountPerPage(), GetItemCount() - 1);
    const int columns = columnCount();
    for (int r = top; r <= last; ++r) {
        QRect bounds;
        if (!GetItemBounds(r, &bounds) || !bounds.contains(point)) continue;
        int left = bounds.left();
        for (int c = 0; c < columns; ++c) {
            const int width = columnWidth(c);
            // Both edges are inclusive, so a boundary point goes to the left column: with widths
            // 50 and 80 from left 0, x 50 is column 0 and x 51 is column 1.
            if (point.x() >= left && point.x() <= left + width) {
                if (column != nullptr) *column = c;
                return r;
            }
            left += width;
        }
    }
    // Also reached when the point lies right of the last column.
    return -1;
}

CListValueEdit* CValueListCtrl::EditSubLabel(int row, int column) {
    // Scrolls the row into view first; columns under 5 units wide are not edited.
    if (!EnsureVisible(row)) return nullptr;
    if (column < 0 || column >= columnCount() || columnWidth(column) < 5) return nullptr;
    int offset = 0;
    // The offset is the column's left edge measured from the row's left edge.
    for (int c = 0; c < column; ++c) offset += columnWidth(c);
    QRect cell;
    GetItemBounds(row, &cell);
    const QRect client = viewport()->rect();
    const int right = client.left() + client.width();  // one past the last column
    // When the column's left edge lies outside the viewport, the view scrolls so it starts at 0,
    // and the cell moves with it: cell left -40 plus offset 30 gives by -10, and the cell's left
    // becomes -30.
    if (offset + cell.left() < 0 || offset + cell.left() > right) {
        const int by = offset + cell.left();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + by);
        cell.translate(-by, 0);
    }
    const Qt::Alignment format =
        Qt::Alignment(headerItem()->textAlignment(column)) & Qt::AlignHorizontal_Mask;
    // Right alignment wins over centre; anything else is left.
    const Qt::Alignment alignment = format & Qt::AlignRight     ? Qt::AlignRight
                                    : format & Qt::AlignHCenter ? Qt::AlignHCenter
                                                                : Qt::AlignLeft;
    const int left = cell.left() + offset + 4;
    // The box is inset 4 units on the left, ends 3 units short of the column's right edge and
    // stops at the viewport's right.
    const int boxRight = std::min(left + columnWidth(column) - 3, right);
    // The box starts without a parent; Create puts it in the viewport, and EndEdit deletes it.
    auto* edit = new CListValueEdit(row, column, GetItemText(row, column));
    edit->Create(this, QRect(left, cell.top(), boxRight - left, cell.height()), alignment);
    return edit;
}

void CValueListCtrl::OnLvnEndlabeledit(const KvListEndEdit* info, long* result) {
    // A null text means the edit was cancelled, so the cell keeps its text.
    if (info->text != nullptr) SetItemText(info->item, info->subItem, *info->text);
    *result = 0;
}

void CValueListCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event);
    else
        QTreeWidget::mousePressEvent(event);
}

void CValueListCtrl::OnLButtonDown(QMouseEvent* event) {
    // The platform's list leaves the focus alone for a press beside a row's first column;
    // Qt's moves it to any row pressed, so the state before the press decides.
    const QPoint point = event->position().toPoint();
    int column = 0;
    const int row = HitTestEx(point, &column);
    const bool focused = row >= 0 && IsFocused(row);
    // Qt's handling runs only after the hit test and focus check, so both see the state before the
    // press.
    QTreeWidget::mousePressEvent(event);
    if (row < 0) return;
    if (focused && column >= 1) {
        // Only column 1 opens the box; a press on any later column of the focused row does nothing
        // more.
        if (m_EditLabels && column == 1) EditSubLabel(row, 1);
    } else {
        SetSelectedFocused(row);
    }
}

void CValueListCtrl::scrollContentsBy(int dx, int dy) {
    // A scroll ends an open edit: the list takes the focus first.
    if (QWidget* focus = QApplication::focusWidget();
        focus != nullptr && focus->parentWidget() == viewport())
        setFocus();
    QTreeWidget::scrollContentsBy(dx, dy);
}

// ---- CListValueEdit

CListValueEdit::CListValueEdit(int item, int subItem, const QString& initialText)
    : m_Item(item), m_SubItem(subItem), m_InitialText(initialText) {}

CValueListCtrl* CListValueEdit::List() const {
    QWidget* p = parentWidget();
    // The box's parent is the viewport, so the list is the viewport's parent; before Create there
    // is none and the result is null.
    return p == nullptr ? nullptr : qobject_cast<CValueListCtrl*>(p->parentWidget());
}

void CListValueEdit::Create(CValueListCtrl* list, const QRect& rect, Qt::Alignment alignment) {
    setParent(list->viewport());
    setGeometry(rect);
    setAlignment(alignment | Qt::AlignVCenter);
    setFont(list->font());
    setText(m_InitialText);
    show();
    setFocus(Qt::OtherFocusReason);
    // Everything is selected so typing replaces the initial text.
    selectAll();
}

bool CListValueEdit::event(QEvent* event) {
    // Enter, Escape, Delete and Control keys belong to the box, not to the dialog's shortcuts.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
            key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
            (key->modifiers() & Qt::ControlModifier)) {
            // Accepting the override makes these keys arrive in keyPressEvent.
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void CListValueEdit::keyPressEvent(QKeyEvent* event) {
    CValueListCtrl* list = List();
    switch (event->key()) {
        case Qt::Key_Escape:
            // Escape marks the edit as cancelled, then shares Enter's path.
            m_Cancelled = true;
            [[fallthrough]];
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            // Moving the focus to the list ends the edit through focusOutEvent; the key never
            // reaches QLineEdit.
            if (list != nullptr) list->setFocus(Qt::OtherFocusReason);
            return;
        default:
            break;
    }
    QLineEdit::keyPressEvent(event);
    if (list == nullptr) return;
    // Grow with the text, up to the right edge of the list.
    const int wanted = QFontMetrics(list->font()).horizontalAdvance(text()) + 5;
    // The box only grows, and only once the text plus 5 units no longer fits.
    if (wanted <= contentsRect().width()) return;
    QRect g = geometry();
    const int right = std::min(g.left() + wanted, list->viewport()->width());
    // The right edge stops at the viewport's width, and the width never goes below 0.
    g.setWidth(std::max(right - g.left(), 0));
    setGeometry(g);
}

void CListValueEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    EndEdit();
}

void CListValueEdit::EndEdit() {
    // Guards against a second report when focus-out arrives again.
    if (m_Ended) return;
    m_Ended = true;
    const QString typed = text();
    // The text pointer is valid only during the two calls below, so receivers must copy it.
    const KvListEndEdit info{m_Item, m_SubItem, m_Cancelled ? nullptr : &typed};
    if (CValueListCtrl* list = List(); list != nullptr) {
        long result = 0;
        list->OnLvnEndlabeledit(&info, &result);
        emit list->EndLabelEdit(info.item, info.subItem, info.text);
    }
    hide();
    // Deletion is deferred because EndEdit runs inside the box's own event handler.
    deleteLater();
}
