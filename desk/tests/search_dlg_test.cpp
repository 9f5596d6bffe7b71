/*
 * Tests the search-and-replace dialog and the go-to-line dialog by driving their controls through
 * numeric ids, as clicks and typed texts would, then checking the script editor's selection, its
 * text and the message boxes the fixture records. SetUp fetches the application's find dialog once
 * per test. The helpers set the find and replace combo texts, click buttons, read combo lists and
 * drain the recorded boxes. Script makes a new script window with an empty selection at offset 0,
 * so a first search begins at the document's start. The go-to tests cover both the dialog's own
 * validation and the main frame command that opens it modally.
 */
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

#include "desk/goto_dlg.h"
#include "desk/search_dlg.h"
#include "desk/tests/editor_fixture.h"

namespace {

using Sci = QsciScintillaBase;
using Span = std::pair<long, long>;

class SearchTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        // A failed ASSERT in SetUp stops the test before its body runs.
        dialog = app->GetFindDialog();
        ASSERT_NE(dialog, nullptr);
    }

    // A script window holding the text, caret at the start.
    CTextEditView* Script(const std::string& text) {
        CTextEditView* view = ViewOf(NewScript());
        SetText(view, text);
        Select(view, 0, 0);
        return view;
    }
    void SetFind(const QString& text) {
        // setEditText only changes the edit field; items reach the list only when a search or
        // replace uses the text.
        static_cast<QComboBox*>(dialog->GetDlgItem(1004))->setEditText(text);
    }
    void SetReplace(const QString& text) {
        static_cast<QComboBox*>(dialog->GetDlgItem(1005))->setEditText(text);
    }
    void Press(int id) { static_cast<QAbstractButton*>(dialog->GetDlgItem(id))->click(); }
    QStringList List(int id) {
        auto* list = static_cast<QComboBox*>(dialog->GetDlgItem(id));
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        return items;
    }
    // The boxes shown since the last call.
    std::vector<std::string> Shown() {
        std::vector<std::string> texts;
        for (const KvBox& box : boxes.Boxes()) {
            EXPECT_EQ(box.type & MB_ICONMASK, MB_ICONSTOP) << box.text;
            texts.push_back(box.text);
        }
        boxes.Clear();
        return texts;
    }

    CSearchDlg* dialog = nullptr;
};

constexpr int kFindNext = 1011, kFindPrevious = 1012, kReplace = 1013, kReplaceAndNext = 1014;
constexpr int kSelection = 1008, kDocumentRest = 1009, kActiveDocument = 1006, kAll = 1007;

TEST_F(SearchTest, TheDialogIsMadeHiddenWithItsTexts) {
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "Search or replace");
    EXPECT_EQ(static_cast<QAbstractButton*>(dialog->GetDlgItem(kDocumentRest))->text(),
              "Documento rest");
    EXPECT_TRUE(static_cast<QAbstractButton*>(dialog->GetDlgItem(kDocumentRest))->isChecked());
    EXPECT_EQ(static_cast<QAbstractButton*>(dialog->GetDlgItem(1015))->text(), "Replace  anterior");
    EXPECT_FALSE(dialog->GetDlgItem(1016)->isEnabled());
}

TEST_F(SearchTest, FindNextVisitsSuccessiveMatchesThenSaysNotFound) {
    CTextEditView* view = Script("abc x abc y abc");
    SetFind("abc");
    // In "abc x abc y abc" the matches lie at 0–3, 6–9 and 12–15, each found after the caret the
    // previous match left.
    for (const Span& expected : {Span{0, 3}, Span{6, 9}, Span{12, 15}}) {
        Press(kFindNext);
        EXPECT_EQ(Selection(view), expected);
        // The caret follows the match, where the next search starts.
        EXPECT_EQ(view->SendScintilla(Sci::SCI_GETCURRENTPOS), expected.second);
    }
    EXPECT_TRUE(Shown().empty());
    // No match follows offset 15, so a stop box appears and the last selection stays.
    Press(kFindNext);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Text not found"});
    EXPECT_EQ(Selection(view), (Span{12, 15}));
}

TEST_F(SearchTest, FindPreviousWalksBackTowardsTheStart) {
    CTextEditView* view = Script("abc x abc y abc");
    SetFind("abc");
    // With 12–15 selected, the backward search begins before the selection, so its first match is
    // 6–9.
    Select(view, 12, 15);
    for (const Span& expected : {Span{6, 9}, Span{0, 3}}) {
        Press(kFindPrevious);
        EXPECT_EQ(Selection(view), expected);
    }
    Press(kFindPrevious);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Text not found"});

    // The whole document backwards starts from its end.
    Press(kActiveDocument);
    Press(kFindPrevious);
    EXPECT_EQ(Selection(view), (Span{12, 15}));
}

TEST_F(SearchTest, TheSelectionRangeStaysInsideTheSelection) {
    CTextEditView* view = Script("abc x abc y abc");
    Press(kSelection);
    SetFind("abc");
    Select(view, 4, 11);  // "x abc y"
    Press(kFindNext);
    EXPECT_EQ(Selection(view), (Span{6, 9}));
    // The match is the new selection: the next search looks inside it.
    Press(kFindNext);
    EXPECT_EQ(Selection(view), (Span{6, 9}));
    // Of "bc x abc y ab", only 6–9 holds a whole "abc"; the cut-off ones at the edges are not
    // matched.
    Select(view, 1, 14);  // "bc x abc y ab"
    Press(kFindPrevious);
    EXPECT_EQ(Selection(view), (Span{6, 9}));
    // "x ab" holds no whole "abc", so nothing is found.
    Select(view, 4, 8);
    Press(kFindNext);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Text not found"});
}

TEST_F(SearchTest, FlagsAreTheComponentsOwn) {
    CTextEditView* view = Script("Abc abcd abc");
    SetFind("abc");
    // Case and whole word together skip "Abc" at 0 and the "abc" inside "abcd", leaving 9–12;
    // pressing each box again turns it off.
    Press(1001);  // lower and upper case
    Press(1002);  // complete word
    Press(kFindNext);
    EXPECT_EQ(Selection(view), (Span{9, 12}));
    Press(1001);
    Press(1002);
    Press(1018);  // regular expression
    SetFind("a.c");
    Select(view, 0, 0);
    Press(kFindNext);
    EXPECT_EQ(Selection(view), (Span{0, 3}));
}

TEST_F(SearchTest, ReplaceNeedsAMarkedText) {
    CTextEditView* view = Script("abc x abc");
    SetFind("abc");
    SetReplace("z");
    // The find text is there, but nothing is marked.
    Press(kReplace);
    EXPECT_EQ(Shown(), std::vector<std::string>{"There is nothing marked to replace"});
    EXPECT_EQ(Text(view), "abc x abc");

    // Replace and next: the marked text goes, the next match is marked.
    Select(view, 0, 3);
    // "abc" at 0–3 becomes "z", giving "z x abc", and the next match is now at 4–7.
    Press(kReplaceAndNext);
    EXPECT_EQ(Text(view), "z x abc");
    EXPECT_EQ(Selection(view), (Span{4, 7}));
    // The selection is not compared with the find text.
    Select(view, 2, 3);
    Press(kReplace);
    EXPECT_EQ(Text(view), "z z abc");
    // "z" was used for two replacements but is listed once.
    EXPECT_EQ(List(1005), QStringList{"z"});
    EXPECT_TRUE(Shown().empty());
}

TEST_F(SearchTest, TextsUsedTwiceAreListedOnceInOrder) {
    Script("b a B");
    // The texts b, a, b, B give a, b, B: a reused text moves to the end of the list, and "b" and
    // "B" count as different texts.
    for (const char* text : {"b", "a", "b", "B"}) {
        SetFind(text);
        Press(kFindNext);
    }
    EXPECT_EQ(List(1004), (QStringList{"a", "b", "B"}));
    // The edit text is the last one used.
    EXPECT_EQ(static_cast<QComboBox*>(dialog->GetDlgItem(1004))->currentText(), "B");
}

TEST_F(SearchTest, WhatCannotBeSearchedIsSaid) {
    // With no script window open, both the search and the replace report that there is no view.
    SetFind("abc");
    Press(kFindNext);
    SetReplace("x");
    Press(kReplace);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"There is no view where to search",
                                                 "There is no view where to replace"}));
    Script("abc");
    // An empty find text is refused, and the All range answers that it is not implemented.
    SetFind("");
    Press(kFindNext);
    SetFind("abc");
    Press(kAll);
    Press(kFindNext);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Empty string could not be searched",
                                                 "Range not implemented"}));
    // The test allows either outcome: those refused searches may or may not leave "abc" in the
    // list.
    EXPECT_TRUE(List(1004).empty() || List(1004) == QStringList{"abc"});
}

TEST_F(SearchTest, TheMainFrameHidesAndShowsTheDialogUntilItIsClosed) {
    Script("abc");
    app->GetMainFrame()->OnCommand(ID_FIND);
    ASSERT_TRUE(dialog->isVisible());
    CMainFrame& frame = *app->GetMainFrame();
    // Minimizing the main frame hides the open dialog, and restoring the frame shows it again.
    frame.showMinimized();
    EXPECT_FALSE(dialog->isVisible());
    frame.showNormal();
    EXPECT_TRUE(dialog->isVisible());

    // Button 2 hides the dialog and clears m_FindDialogShown, so later restores of the frame leave
    // it hidden.
    Press(2);  // Cerrar
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_FALSE(app->m_FindDialogShown);
    frame.showMinimized();
    frame.showNormal();
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(SearchTest, GotoLineAcceptsTheLineCountPlusOne) {
    struct Case {
        const char* field;
        bool accepted;
        std::string box;
    };
    const Case cases[] = {
        {"11", true, ""},
        {"1", true, ""},
        {"12", false, "Número de línea fuera de rango (1,11)"},
        {"0", false, "Número de línea fuera de rango (1,11)"},
        {"x", false, "Please enter an integer."},
    };
    for (const Case& c : cases) {
        // A new dialog is made for each case, so no case sees text or results left by the one
        // before.
        CGotoLineDlg line(11);
        line.LineField()->setText(c.field);
        line.OnOK();
        EXPECT_EQ(line.result() == QDialog::Accepted, c.accepted) << c.field;
        EXPECT_EQ(line.GetLine(), c.accepted ? QString(c.field).toInt() : 0) << c.field;
        const auto shown = boxes.Boxes();
        if (c.box.empty()) {
            EXPECT_TRUE(shown.empty()) << c.field;
        } else {
            ASSERT_EQ(shown.size(), 1u) << c.field;
            EXPECT_EQ(shown[0].text, c.box);
            EXPECT_EQ(shown[0].type & MB_ICONMASK, MB_ICONEXCLAMATION);
        }
        boxes.Clear();
    }

    // The editor's command: ten lines, a limit of 11, line 3 is the third line.
    CTextEditView* view = Script("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    int limit = 0;
    // The zero-delay timer fires once the modal dialog's event loop is running; it records the
    // limit, enters 3 and accepts.
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<CGotoLineDlg*>(QApplication::activeModalWidget());
        if (shown == nullptr) return;
        limit = shown->GetLimit();
        shown->LineField()->setText("3");
        shown->accept();
    });
    app->GetMainFrame()->OnCommand(ID_GOTO_LINE);
    EXPECT_EQ(limit, 11);
    // SCI_LINEFROMPOSITION counts lines from 0, so 2 means the third line.
    EXPECT_EQ(view->SendScintilla(
                  Sci::SCI_LINEFROMPOSITION,
                  static_cast<unsigned long>(view->SendScintilla(Sci::SCI_GETCURRENTPOS))),
              2);
}

}  // namespace
