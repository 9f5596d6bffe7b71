/*
 * Turns a KvBox into a modal QMessageBox and maps the pressed button back to the platform's ID*
 * answer. KvdeskShowBox picks where the box runs. Without a Qt application the default handler
 * answers. On the application's thread the box is shown at once. From any other thread the call is
 * queued to the application's thread and waits for the answer.
 */
#include "desk/boxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include "desk/gui_thread.h"

namespace {

int ShowOnThisThread(const KvBox& box) {
    QMessageBox message(QApplication::activeWindow());
    message.setWindowTitle(QString::fromStdString(box.title));
    message.setText(QString::fromStdString(box.text));
    // Only the icon bits choose the icon. An icon value not listed leaves the box without one.
    switch (box.type & MB_ICONMASK) {
        case MB_ICONERROR:
            message.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            message.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            message.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            message.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    struct Button {
        QMessageBox::StandardButton button;
        int answer;
    };
    std::vector<Button> buttons;
    // The type bits choose the button list, with each button paired to its answer. Any type not
    // listed gets a single OK button.
    switch (box.type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_ABORTRETRYIGNORE:
            buttons = {{QMessageBox::Abort, IDABORT},
                       {QMessageBox::Retry, IDRETRY},
                       {QMessageBox::Ignore, IDIGNORE}};
            break;
        case MB_YESNOCANCEL:
            buttons = {{QMessageBox::Yes, IDYES},
                       {QMessageBox::No, IDNO},
                       {QMessageBox::Cancel, IDCANCEL}};
            break;
        case MB_YESNO:
            buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
            break;
        case MB_RETRYCANCEL:
            buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
            break;
        default:
            buttons = {{QMessageBox::Ok, IDOK}};
            break;
    }
    QMessageBox::StandardButtons all;
    for (const Button& b : buttons) all |= b.button;
    message.setStandardButtons(all);
    // The default-button bits, shifted down, index the button list. MB_DEFBUTTON2 gives 1, the
    // second button. An index past the end of the list sets no default.
    const unsigned defaultIndex = (box.type & MB_DEFMASK) >> 8;
    if (defaultIndex < buttons.size()) message.setDefaultButton(buttons[defaultIndex].button);
    const int pressed = message.exec();
    for (const Button& b : buttons)
        if (pressed == b.button) return b.answer;
    // Closed without a button: Cancel where there is one, else the first button.
    for (const Button& b : buttons)
        if (b.answer == IDCANCEL) return IDCANCEL;
    return buttons.front().answer;
}

}  // namespace

int KvdeskShowBox(const KvBox& box) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return KvDefaultBoxHandler(box);
    if (QThread::currentThread() == app->thread()) return ShowOnThisThread(box);
    // answer is captured by reference and starts as IDOK, which is returned if the queued call
    // never sets it.
    int answer = IDOK;
    detail::CallAndWait(app, [&] { answer = ShowOnThisThread(box); });
    return answer;
}

void KvdeskInstallBoxHandler() {
    KvSetBoxHandler(KvdeskShowBox);
}
