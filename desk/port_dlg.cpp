/*
 * Builds the port dialog: a labelled line edit whose integer validator limits it to kMinPort ..
 * kMaxPort, and OK and Cancel buttons. DoModal loads m_Port into the edit before exec. OK stores
 * the parsed text back into m_Port only when the validator accepts it, and textChanged keeps OK
 * enabled only while it does.
 */
#include "desk/port_dlg.h"

#include <QDialogButtonBox>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CServerPortDlg::CServerPortDlg(QWidget* parent)
    : QDialog(parent), m_Edit(new QLineEdit(this)), m_Ok(nullptr) {
    setWindowTitle(QString::fromUtf8("Puerto del servicio"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString::fromUtf8("Puerto del servicio"), this));
    m_Edit->setObjectName(QString::number(IDC_PORT));
    m_Edit->setValidator(new QIntValidator(kMinPort, kMaxPort, m_Edit));
    layout->addWidget(m_Edit);
    auto* buttons = new QDialogButtonBox(this);
    m_Ok = buttons->addButton(QString::fromUtf8("Aceptar"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("Cancelar"), QDialogButtonBox::RejectRole);
    m_Ok->setDefault(true);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Only a whole number in the range is taken.
        if (!m_Edit->hasAcceptableInput()) return;
        m_Port = m_Edit->text().toInt();
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_Edit, &QLineEdit::textChanged, this,
            [this] { m_Ok->setEnabled(m_Edit->hasAcceptableInput()); });
}

int CServerPortDlg::DoModal() {
    m_Edit->setText(QString::number(m_Port));
    m_Edit->selectAll();
    // setText emits textChanged only when the text differs, for example on a second DoModal with
    // the same m_Port, so OK's state is set here as well.
    m_Ok->setEnabled(m_Edit->hasAcceptableInput());
    return exec();
}
