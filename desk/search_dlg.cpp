/*
 * Builds the script editor's modeless find-and-replace dialog and carries out its buttons on the
 * active CTextEditView by messages to its Scintilla component. Every control is named with its
 * resource number, which is how GetDlgItem and UpdateData reach the checkboxes. UpdateData copies
 * the controls into the public fields at the start of each action. Find turns the range choice and
 * the condition boxes into a TextToFind record and search flags, sends SCI_FINDTEXT and selects
 * the match, while OnReplace overwrites the current selection.
 */
#include "desk/search_dlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desk/editor_view.h"
#include "desk/kvdesk.h"
#include "desk/strings.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"

namespace {

using Sci = QsciScintillaBase;

// The component's search record (positions are the component's longs).
struct TextToFind {
    // cpMin to cpMax is the range searched, in byte positions; SCI_FINDTEXT fills foundMin and
    // foundMax with the bounds of the match.
    long cpMin;
    long cpMax;
    const char* text;
    long foundMin;
    long foundMax;
};

// Every failure of the dialog goes through here: a modal box with only OK and the stop icon.
void Message(unsigned id) {
    KvMessageBox(KvdeskString(id), MB_OK | MB_ICONSTOP);
}

QString Text(unsigned id) {
    return QString::fromUtf8(KvdeskString(id));
}

// Adds a text to a sorted list unless the list holds it exactly; the edit text stays.
void AddToList(QComboBox& list, const QString& text) {
    // The duplicate test is case-sensitive while the ordering ignores case, so "Beta" and "beta"
    // can both be kept.
    for (int i = 0; i < list.count(); ++i)
        if (list.itemText(i) == text) return;
    // The new text goes after every item that compares less or equal ignoring case: in ["alpha",
    // "Gamma"], "beta" stops at "Gamma" and lands at index 1.
    int at = 0;
    while (at < list.count() && list.itemText(at).compare(text, Qt::CaseInsensitive) <= 0) ++at;
    // Inserting may change which item is current and with it the edit text; saving and restoring
    // it keeps what the user typed in the field.
    const QString edit = list.currentText();
    list.insertItem(at, text);
    list.setEditText(edit);
}

QComboBox* MakeList(int id) {
    auto* list = new QComboBox;
    list->setObjectName(QString::number(id));
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);  // the buttons add what was used
    list->setMinimumContentsLength(24);
    return list;
}

template <class Widget>
Widget* Named(Widget* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

}  // namespace

CSearchDlg::CSearchDlg(QWidget* parent)
    : QDialog(parent), m_ReplaceList(MakeList(1005)), m_FindList(MakeList(1004)) {
    setWindowTitle(Text(IDS_SEARCH_TITLE));
    // Shown above the other windows, without blocking them.
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);

    auto* texts = new QGridLayout;
    texts->addWidget(Named(new QLabel(Text(IDS_SEARCH_LABEL)), 1021), 0, 0);
    texts->addWidget(m_FindList, 0, 1);
    texts->addWidget(Named(new QLabel(Text(IDS_REPLACE_LABEL)), 1022), 1, 0);
    texts->addWidget(m_ReplaceList, 1, 1);

    auto* conditions = Named(new QGroupBox(Text(IDS_CONDITIONS)), 1023);
    auto* conditionsLayout = new QVBoxLayout(conditions);
    conditionsLayout->addWidget(Named(new QCheckBox(Text(IDS_MATCH_CASE)), 1001));
    conditionsLayout->addWidget(Named(new QCheckBox(Text(IDS_WHOLE_WORD)), 1002));
    conditionsLayout->addWidget(Named(new QCheckBox(Text(IDS_REGULAR_EXPRESSION)), 1018));

    auto* range = Named(new QGroupBox(Text(IDS_RANGE)), 1024);
    auto* rangeLayout = new QVBoxLayout(range);
    // Each radio's id in the group is its Range value, so checkedId in UpdateData maps straight
    // back to m_Range.
    auto* ranges = m_Ranges = new QButtonGroup(this);
    const struct {
        int id;
        unsigned text;
        int value;
    } radios[] = {{1008, IDS_RANGE_SELECTION, RangeSelection},
                  {1009, IDS_RANGE_DOCUMENT_REST, RangeDocumentRest},
                  {1006, IDS_RANGE_ACTIVE_DOCUMENT, RangeActiveDocument},
                  {1007, IDS_RANGE_ALL_DOCUMENTS, RangeAllDocuments}};
    for (const auto& radio : radios) {
        auto* button = Named(new QRadioButton(Text(radio.text)), radio.id);
        ranges->addButton(button, radio.value);
        rangeLayout->addWidget(button);
    }
    ranges->button(m_Range)->setChecked(true);

    auto* groups = new QHBoxLayout;
    groups->addWidget(conditions);
    groups->addWidget(range);
    auto* left = new QVBoxLayout;
    left->addLayout(texts);
    left->addLayout(groups);
    left->addStretch();

    auto* buttons = new QVBoxLayout;
    const auto addButton = [&](int id, unsigned text, auto handler) {
        auto* button = Named(new QPushButton(Text(text)), id);
        // Without auto-default, a focused push button does not take Enter for itself; Find Next,
        // made the default below, gets it.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, handler);
        buttons->addWidget(button);
        return button;
    };
    addButton(1011, IDS_FIND_NEXT, [this] { OnFindNext(); })->setDefault(true);
    addButton(1012, IDS_FIND_PREVIOUS, [this] { OnFindPrevious(); });
    addButton(1013, IDS_REPLACE, [this] { OnReplace(); });
    addButton(1014, IDS_REPLACE_AND_NEXT, [this] {
        if (OnReplace()) OnFindNext();
    });
    addButton(1015, IDS_REPLACE_AND_PREVIOUS, [this] {
        if (OnReplace()) OnFindPrevious();
    });
    addButton(1016, IDS_REPLACE_ALL, [] {})->setEnabled(false);
    addButton(2, IDS_CLOSE, [this] { OnClose(); });
    buttons->addStretch();

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);
}

QWidget* CSearchDlg::GetDlgItem(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CSearchDlg::UpdateData() {
    // Only called with the three condition ids, each a QCheckBox made in the constructor.
    const auto checked = [this](int id) {
        return static_cast<QAbstractButton*>(GetDlgItem(id))->isChecked() ? 1 : 0;
    };
    m_MatchCase = checked(1001);
    m_RegularExpression = checked(1018);
    m_WholeWord = checked(1002);
    m_ReplaceText = m_ReplaceList->currentText();
    m_FindText = m_FindList->currentText();
    // checkedId is -1 when no radio is checked; the previous range is then kept.
    if (m_Ranges->checkedId() >= 0) m_Range = m_Ranges->checkedId();
}

CTextEditView* CSearchDlg::Target() const {
    CKvdeskApp* app = KvdeskApp();
    return app != nullptr ? app->GetActiveViewOfClass<CTextEditView>() : nullptr;
}

bool CSearchDlg::OnFindNext() {
    return Find(false);
}

bool CSearchDlg::OnFindPrevious() {
    return Find(true);
}

bool CSearchDlg::Find(bool backwards) {
    UpdateData();
    CTextEditView* view = Target();
    if (view == nullptr) {
        Message(IDS_NO_VIEW_TO_SEARCH);
        return false;
    }
    if (m_FindText.isEmpty()) {
        Message(IDS_EMPTY_SEARCH);
        return false;
    }
    AddToList(*m_FindList, m_FindText);

    unsigned long flags = 0;
    if (m_MatchCase) flags |= Sci::SCFIND_MATCHCASE;
    if (m_WholeWord) flags |= Sci::SCFIND_WHOLEWORD;
    if (m_RegularExpression) flags |= Sci::SCFIND_REGEXP;

    // Scintilla counts bytes, so the UTF-8 form is searched and its size used below; the array
    // must outlive SCI_FINDTEXT, since the record keeps only its pointer.
    const QByteArray text = m_FindText.toUtf8();
    const long length = view->SendScintilla(Sci::SCI_GETLENGTH);
    const long caret = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
    const long selectionStart = view->SendScintilla(Sci::SCI_GETSELECTIONSTART);
    const long selectionEnd = view->SendScintilla(Sci::SCI_GETSELECTIONEND);
    // A range whose start lies after its end is searched backwards.
    TextToFind find{0, 0, text.constData(), 0, 0};
    switch (m_Range) {
        case RangeSelection:
            find.cpMin = backwards ? selectionEnd : selectionStart;
            find.cpMax = backwards ? selectionStart : selectionEnd;
            break;
        case RangeDocumentRest:
            // Forwards the search starts at the caret, which SCI_SETSEL below leaves at the end of
            // the last match. Backwards it starts size+1 before the caret, past a match ending
            // there: caret 100 and a 3-byte text search from 96 down to 0, and near the start the
            // bound is clamped to 0.
            find.cpMin = backwards ? std::max(caret - long(text.size()) - 1, 0L) : caret;
            find.cpMax = backwards ? 0 : length;
            break;
        case RangeActiveDocument:
            find.cpMin = backwards ? length : 0;
            find.cpMax = backwards ? 0 : length;
            break;
        default:
            Message(IDS_RANGE_NOT_IMPLEMENTED);
            return false;
    }
    if (view->SendScintilla(Sci::SCI_FINDTEXT, flags, &find) < 0) {
        Message(IDS_TEXT_NOT_FOUND);
        return false;
    }
    // Anchor at the match start and caret at its end, where the next forward search in the
    // rest-of-document range begins.
    view->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(find.foundMin), find.foundMax);
    return true;
}

bool CSearchDlg::OnReplace() {
    UpdateData();
    CTextEditView* view = Target();
    if (view == nullptr) {
        Message(IDS_NO_VIEW_TO_REPLACE);
        return false;
    }
    // An empty selection means nothing is marked; the selection is never compared with the find
    // text, so whatever is marked gets overwritten.
    if (view->SendScintilla(Sci::SCI_GETSELECTIONSTART) ==
        view->SendScintilla(Sci::SCI_GETSELECTIONEND)) {
        Message(IDS_NOTHING_TO_REPLACE);
        return false;
    }
    // An empty replacement is allowed and deletes the selection, but it is not added to the list.
    if (!m_ReplaceText.isEmpty()) AddToList(*m_ReplaceList, m_ReplaceText);
    // SCI_REPLACESEL leaves the caret after the inserted text, so Replace and next searches onward
    // from there.
    view->SendScintilla(Sci::SCI_REPLACESEL, uintptr_t(0), m_ReplaceText.toUtf8().constData());
    return true;
}

void CSearchDlg::OnClose() {
    hide();
    // Clears the application's shown mark; reject routes Escape and the window's close button here
    // too.
    if (CKvdeskApp* app = KvdeskApp()) app->m_FindDialogShown = false;
}
