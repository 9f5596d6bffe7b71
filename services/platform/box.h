// Message boxes without a windowing system: every box of Kvbase (KvMessageBox, KvMessageFBox,
// KvExcepBox, KvVerifyFun, KvAssertFun) goes through one replaceable handler. The default one
// prints the title and text as one block on standard error and answers at once; Kvdesk installs
// a handler that shows a real box; tests install a recording one.
//
// Types and answers keep the Windows message-box codes, which callers pass and compare.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Buttons (low four bits of the type).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_TYPEMASK = 0xF;
// Icons.
constexpr unsigned MB_ICONHAND = 0x10;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONSTOP = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONASTERISK = 0x40;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONMASK = 0xF0;
// Default button and modality.
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr unsigned MB_DEFMASK = 0xF00;
constexpr unsigned MB_APPLMODAL = 0x0000;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;
constexpr unsigned MB_TASKMODAL = 0x2000;
constexpr unsigned MB_SETFOREGROUND = 0x10000;
constexpr unsigned MB_TOPMOST = 0x40000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// One box to show. A check is a verification or assertion box: any answer but IDOK ends the
// process.
struct KvBox {
    std::string title;
    std::string text;
    unsigned type = MB_OK;
    bool check = false;
};

// Shows the box and returns the answer (one of the ID codes). May be called on any thread.
using KvBoxHandler = std::function<int(const KvBox& box)>;

// Installs a handler (an empty one restores the default) and returns the previous one.
KvBoxHandler KvSetBoxHandler(KvBoxHandler handler);

// Shows a box through the installed handler.
int KvShowBox(const KvBox& box);

// The handler used when none is installed: prints on standard error; a message box answers
// its default button, a check answers IDOK, or IDCANCEL when the environment variable KV_VERIFY
// is "abort".
int KvDefaultBoxHandler(const KvBox& box);

// For tests: records every box and answers with a set answer (IDOK unless told); installed for
// its lifetime, the previous handler is restored afterwards.
class KvRecordingBoxHandler {
public:
    explicit KvRecordingBoxHandler(int answer = IDOK);
    ~KvRecordingBoxHandler();
    KvRecordingBoxHandler(const KvRecordingBoxHandler&) = delete;
    KvRecordingBoxHandler& operator=(const KvRecordingBoxHandler&) = delete;

    void SetAnswer(int answer);
    std::vector<KvBox> Boxes() const;
    void Clear();

private:
    struct State;
    std::shared_ptr<State> m_State;
    KvBoxHandler m_Previous;
};
