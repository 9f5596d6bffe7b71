/*
 * Gives KvdeskConsoleStub its request handlers and view: written text is appended to one buffer
 * and shown in full in every frame's read-only text view. Close and detach clear the attached mark
 * that CanCloseFrame checks, and close also closes each frame.
 */
#include "desk/stubs.h"

#include <QPlainTextEdit>
#include <memory>
#include <vector>

#include "desk/frames.h"
#include "services/display_link.h"

KvdeskConsoleStub::KvdeskConsoleStub() {
    SetRequestHandler(KV_MSG_CONSOLE_WRITE, [this](const KvdeskRequest& request) {
        // The text passes to the receiver, which frees it.
        std::unique_ptr<char[]> text(reinterpret_cast<char*>(request.lParam));
        // A null text is ignored; the unique_ptr frees any other one when the handler returns.
        if (!text) return;
        m_Text += text.get();
        for (CSimpleChildFrame* frame : GetFrames())
            if (auto* view = qobject_cast<QPlainTextEdit*>(frame->GetView()))
                view->setPlainText(QString::fromStdString(m_Text));
    });
    SetRequestHandler(KV_MSG_CONSOLE_CLOSE, [this](const KvdeskRequest&) {
        m_Attached = false;
        // The frame list is copied so that frames closing during the loop cannot disturb the
        // iteration.
        for (CSimpleChildFrame* frame : std::vector<CSimpleChildFrame*>(GetFrames()))
            frame->close();
    });
    SetRequestHandler(KV_MSG_CONSOLE_DETACH, [this](const KvdeskRequest&) { m_Attached = false; });
    SetRequestHandler(KV_MSG_CONSOLE_STOP, [](const KvdeskRequest&) {});
}

QWidget* KvdeskConsoleStub::CreateView(QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setPlainText(QString::fromStdString(m_Text));
    return view;
}
