// The value list: selection then editing by clicks, the edit box's keys, focus and growth, and
// the cell hit test.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>

#include <memory>
#include <vector>

#include "services/gui/tests/gui_app.h"
#include "services/gui/tests/widget_events.h"
#include "services/gui/valuelistctrl.h"

namespace {

// Builds a 300 x 200 list with 30 rows, names in column 0, values in column 1 and an empty column
// 2, with editing on. It records each EndLabelEdit text, or "(none)" when the text is null.
class ValueListTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        list = std::make_unique<CValueListCtrl>();
        list->resize(300, 200);
        list->InsertColumn(0, "Name", Qt::AlignLeft, 100);
        list->InsertColumn(1, "Value", Qt::AlignRight, 100);
        list->InsertColumn(2, "Unit", Qt::AlignLeft, 60);
        for (int r = 0; r < 30; ++r) {
            list->InsertItem(r, QString("n%1").arg(r));
            list->SetItemText(r, 1, QString("v%1").arg(r));
        }
        list->SetEditLabels(true);
        list->show();
        // The window is made active so the edit box can take keyboard focus.
        QApplication::setActiveWindow(list.get());
        list->setFocus();
        QObject::connect(list.get(), &CValueListCtrl::EndLabelEdit,
                         [this](int, int, const QString* text) {
                             ended.push_back(text != nullptr ? *text : QString("(none)"));
                         });
    }

    // A point of the cell (row, column): x pixels into the column.
    QPoint Cell(int row, int column, int x = 10) const {
        QRect b;
        list->GetItemBounds(row, &b);
        int left = b.left();
        // The cell's left edge is the row's left plus the widths of the earlier columns. Cell(2,
        // 1) is at left + 100 + 10.
        for (int c = 0; c < column; ++c) left += list->GetColumnWidth(c);
        return QPoint(left + x, b.center().y());
    }
    void Click(QPoint p) {
        // The events are sent, so the handlers have run before Click returns.
        SendMouse(*list->viewport(), QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        SendMouse(*list->viewport(), QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
    }
    // Returns null while no edit box exists.
    CListValueEdit* Box() const { return list->findChild<CListValueEdit*>(); }
    void Type(QWidget& w, const QString& text) {
        for (QChar ch : text) {
            // Every character uses Key_A; the character itself comes from the event text.
            QKeyEvent e(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&w, &e);
        }
    }
    // Lets the box that ended its edit go.
    static void Settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::unique_ptr<CValueListCtrl> list;
    std::vector<QString> ended;
};

}  // namespace

TEST_F(ValueListTest, FirstClickSelectsSecondEditsAndKeysEndTheEdit) {
    // The first click on a row only focuses it.
    Click(Cell(2, 1));
    EXPECT_TRUE(list->IsFocused(2));
    EXPECT_EQ(Box(), nullptr);
    Click(Cell(2, 1));
    CListValueEdit* box = Box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "v2");
    EXPECT_EQ(box->selectedText(), "v2");
    EXPECT_TRUE(box->hasFocus());
    EXPECT_EQ(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // The box starts 4 pixels into column 1 and is 3 pixels narrower than it.
    EXPECT_EQ(box->geometry().left(), Cell(2, 0, 0).x() + 100 + 4);
    EXPECT_EQ(box->geometry().width(), 100 - 3);
    Type(*box, "abc");
    // Escape cancels: the text stays "v2" and the end signal carries no text.
    SendKey(*box, QEvent::KeyPress, Qt::Key_Escape);
    Settle();
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(list->GetItemText(2, 1), "v2");
    // Enter stores; so does a click elsewhere.
    Click(Cell(2, 1));
    Type(*Box(), "7");
    SendKey(*Box(), QEvent::KeyPress, Qt::Key_Return);
    Settle();
    EXPECT_EQ(list->GetItemText(2, 1), "7");
    Click(Cell(2, 1));
    Type(*Box(), "8");
    // Moving focus back to the list ends the edit and stores the typed text.
    list->setFocus();
    Settle();
    EXPECT_EQ(list->GetItemText(2, 1), "8");
    EXPECT_EQ(ended, (std::vector<QString>{"(none)", "7", "8"}));
    // Columns 0 and 2 of the focused row are never edited by clicking.
    Click(Cell(2, 0));
    Click(Cell(2, 2));
    EXPECT_EQ(Box(), nullptr);
}

TEST_F(ValueListTest, NoEditBoxWithoutTheFlagOrRoom) {
    list->SetEditLabels(false);
    Click(Cell(1, 1));
    Click(Cell(1, 1));
    EXPECT_EQ(Box(), nullptr);
    // A 4-pixel column is too narrow for a box, while 5 pixels is enough. Column 3 and row 99 do
    // not exist.
    list->SetColumnWidth(1, 4);
    EXPECT_EQ(list->EditSubLabel(1, 1), nullptr);
    EXPECT_EQ(list->EditSubLabel(1, 3), nullptr);
    EXPECT_EQ(list->EditSubLabel(99, 0), nullptr);
    list->SetColumnWidth(1, 5);
    EXPECT_NE(list->EditSubLabel(1, 1), nullptr);
}

TEST_F(ValueListTest, TheBoxGrowsUpToTheListsEdge) {
    CListValueEdit* box = list->EditSubLabel(0, 1);
    ASSERT_NE(box, nullptr);
    const int width = box->width();
    // Sixteen wide characters no longer fit, so the box widens.
    Type(*box, "wwwwwwwwwwwwwwww");
    EXPECT_GT(box->width(), width);
    Type(*box, "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww");
    // The box stops exactly at the viewport's right edge.
    EXPECT_EQ(box->geometry().right() + 1, list->viewport()->width());
}

TEST_F(ValueListTest, AScrollEndsTheEditAndStoresTheText) {
    CListValueEdit* box = list->EditSubLabel(0, 1);
    ASSERT_NE(box, nullptr);
    Type(*box, "s");
    // Scrolling during an edit ends it and stores "s".
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 3);
    Settle();
    EXPECT_EQ(Box(), nullptr);
    EXPECT_EQ(list->GetItemText(0, 1), "s");
}

TEST_F(ValueListTest, CellHitTest) {
    int column = -1;
    EXPECT_EQ(list->HitTestEx(Cell(3, 2), &column), 3);
    EXPECT_EQ(column, 2);
    // A column's right edge still belongs to it.
    EXPECT_EQ(list->HitTestEx(Cell(3, 0, 100), &column), 3);
    EXPECT_EQ(column, 0);
    // Beyond the last column, or below the last row: nothing.
    EXPECT_EQ(list->HitTestEx(Cell(3, 3, 20), &column), -1);
    CValueListCtrl shortList;
    shortList.resize(300, 200);
    shortList.InsertColumn(0, "Name");
    shortList.InsertItem(0, "only");
    shortList.show();
    QRect b;
    shortList.GetItemBounds(0, &b);
    // The point lies half a row below the only row.
    EXPECT_EQ(shortList.HitTestEx(QPoint(5, b.bottom() + 1 + b.height() / 2), &column), -1);
    // Another view: the plain row, column 0.
    list->SetReportView(false);
    EXPECT_EQ(list->HitTestEx(Cell(3, 2), &column), 3);
    EXPECT_EQ(column, 0);
}
