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
    // The requester holds the window until it closes or detaches it.
    bool CanCloseFrame() const override { return !m_Attached; }

private:
    std::string m_Text;
    bool m_Attached = true;
};
