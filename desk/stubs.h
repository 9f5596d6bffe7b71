// Plain documents that the templates make until the console, image, display-book and script
// documents of their own arrive: a console keeps and shows what it is sent; the others show
// nothing.
#pragma once

#include <string>

#include "desk/request.h"

class QPlainTextEdit;

class KvdeskConsoleStub : public KvdeskDocument {
public:
    KvdeskConsoleStub();
    QWidget* CreateView(QWidget* parent) override;
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
};
