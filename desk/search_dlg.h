// The one find-and-replace dialog of the script editor: modeless, made hidden at start-up and
// kept for the whole run. Its buttons work on the script editor window that is active when they
// are pressed, through the editing component's own search.
#pragma once

#include <QDialog>
#include <QString>

class CTextEditView;
class QButtonGroup;
class QComboBox;

class CSearchDlg : public QDialog {
    Q_OBJECT
public:
    enum Range { RangeSelection, RangeDocumentRest, RangeActiveDocument, RangeAllDocuments };

    // Made hidden; the texts follow the user's language.
    explicit CSearchDlg(QWidget* parent = nullptr);

    // A control by its resource number (1001 ... 1024, 2 for Close), or null.
    QWidget* GetDlgItem(int id) const;

    // The buttons. Each reads the fields first; failures are message boxes with the stop icon.
    // The finds answer whether a match was selected, the replace whether it replaced.
    bool OnFindNext();
    bool OnFindPrevious();
    bool OnReplace();
    // Close: hides the dialog; the main frame then stops showing it.
    void OnClose();
    void reject() override { OnClose(); }

    // The fields, as the controls held them when a button was last pressed.
    int m_MatchCase = 0;
    int m_RegularExpression = 0;
    int m_WholeWord = 0;
    QString m_ReplaceText;
    QString m_FindText;
    int m_Range = RangeDocumentRest;

private:
    void UpdateData();
    bool Find(bool backwards);
    CTextEditView* Target() const;

    QComboBox* m_ReplaceList;
    QComboBox* m_FindList;
    QButtonGroup* m_Ranges = nullptr;
};
