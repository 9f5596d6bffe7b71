// The service port dialog (dialog 140): the port the display service is started on. Its texts
// are Spanish in every language.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class CServerPortDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 140;
    static constexpr int IDC_PORT = 1028;
    static constexpr int kMinPort = 0;
    static constexpr int kMaxPort = 9999999;

    explicit CServerPortDlg(QWidget* parent = nullptr);

    // Shows m_Port, runs the dialog, and on OK stores the entered value in m_Port. The dialog
    // changes nothing else.
    int DoModal();

    QLineEdit* PortEdit() const { return m_Edit; }
    QPushButton* OkButton() const { return m_Ok; }

    int m_Port = 0;

private:
    QLineEdit* m_Edit;
    QPushButton* m_Ok;
};
