// The editor's go-to-line dialog: a line number from 1 to a limit the caller sets.
#pragma once

#include <QDialog>

class QLineEdit;

class CGotoLineDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGotoLineDlg(int limit, QWidget* parent = nullptr);

    int GetLimit() const { return m_Limit; }
    // The line accepted (0 until then).
    int GetLine() const { return m_Line; }
    // The number field (control 1019).
    QLineEdit* LineField() const { return m_Field; }

    // Closes with OK when the field holds a number from 1 to the limit; otherwise a box says
    // what is wrong and the dialog stays open.
    void OnOK();
    void accept() override { OnOK(); }

private:
    int m_Limit;
    int m_Line = 0;
    QLineEdit* m_Field;
};
