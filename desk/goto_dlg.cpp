/*
 * Builds the go-to-line dialog, a number field above OK and Cancel buttons, and checks the typed
 * line before it closes. The OK button and accept() both lead to OnOK. It parses the trimmed
 * field, refuses a non-number or a line outside 1 to m_Limit with a box and the focus back on the
 * field, and only then stores m_Line and closes.
 */
#include "desk/goto_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "desk/strings.h"
#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/platform/box.h"

CGotoLineDlg::CGotoLineDlg(int limit, QWidget* parent)
    : QDialog(parent), m_Limit(limit), m_Field(new QLineEdit(QString::number(m_Line))) {
    setWindowTitle(KvdeskString(IDS_GOTO_TITLE));
    m_Field->setObjectName("1019");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(KvdeskString(IDS_ACCEPT));
    buttons->button(QDialogButtonBox::Cancel)->setText(KvdeskString(IDS_CANCEL));
    // OK goes to OnOK, not to QDialog::accept, so the check always runs first.
    connect(buttons, &QDialogButtonBox::accepted, this, &CGotoLineDlg::OnOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(new QLabel(KvdeskString(IDS_GOTO_LINE_LABEL)), m_Field);
    layout->addRow(buttons);
    // Selecting the 0 lets the first keystroke replace it.
    m_Field->selectAll();
}

void CGotoLineDlg::OnOK() {
    bool number = false;
    const int line = m_Field->text().trimmed().toInt(&number);
    if (!number) {
        KvMessageBox(KvChooseStrLanguage("Escriba un número entero.", "Please enter an integer.",
                                         "Entrez un nombre entier."),
                     MB_OK | MB_ICONEXCLAMATION);
        m_Field->setFocus();
        return;
    }
    if (line < 1 || line > m_Limit) {
        // With a limit of 120, "121" gives the range text followed by " (1,120)".
        const std::string text = std::string(KvdeskString(IDS_LINE_OUT_OF_RANGE)) + " (1," +
                                 std::to_string(m_Limit) + ")";
        KvMessageBox(text.c_str(), MB_OK | MB_ICONEXCLAMATION);
        m_Field->setFocus();
        return;
    }
    m_Line = line;
    // The base accept is called directly: accept() itself would call OnOK again.
    QDialog::accept();
}
