/*
 * Every box in the process goes through one handler, kept in a function-local static and guarded
 * by a mutex. KvShowBox copies the handler under that lock and calls the copy after releasing it,
 * so a handler may itself show boxes or install another handler. When no handler is installed, the
 * default handler writes the box to standard error and answers without waiting.
 * KvRecordingBoxHandler installs a lambda that shares its State through a shared_ptr, and its
 * destructor puts back the handler it replaced.
 */
#include "services/platform/box.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace detail {
namespace {

std::mutex handlerLock;

KvBoxHandler& InstalledHandler() {
    static KvBoxHandler handler;
    return handler;
}

// The button a box answers when the user just presses Enter.
int DefaultAnswer(unsigned type) {
    // Rows are indexed by the button type and columns by the default-button number. For example,
    // MB_YESNO | MB_DEFBUTTON2 is 0x104, which gives buttons 4 and column 1, so the answer is
    // IDNO. Unknown button types answer IDOK, and default-button numbers past 3 fall back to the
    // first column.
    static const int answers[][3] = {
        {IDOK, IDOK, IDOK},             // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},     // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE},   // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},        // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},            // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},  // MB_RETRYCANCEL
    };
    const unsigned buttons = type & MB_TYPEMASK;
    const unsigned which = (type & MB_DEFMASK) >> 8;
    if (buttons >= sizeof answers / sizeof answers[0]) return IDOK;
    return answers[buttons][which < 3 ? which : 0];
}

}  // namespace
}  // namespace detail

KvBoxHandler KvSetBoxHandler(KvBoxHandler handler) {
    std::lock_guard lock(detail::handlerLock);
    KvBoxHandler previous = std::move(detail::InstalledHandler());
    detail::InstalledHandler() = std::move(handler);
    return previous;
}

int KvShowBox(const KvBox& box) {
    KvBoxHandler handler;
    {
        std::lock_guard lock(detail::handlerLock);
        // The copy is called after the lock is released; calling under this non-recursive mutex
        // would deadlock a handler that calls KvShowBox or KvSetBoxHandler.
        handler = detail::InstalledHandler();
    }
    return handler ? handler(box) : KvDefaultBoxHandler(box);
}

int KvDefaultBoxHandler(const KvBox& box) {
    // One write, so boxes of several threads do not interleave.
    std::string block = "[" + box.title + "]\n";
    // Only the CR of a CR LF pair is dropped, so each line end prints once; a lone CR is kept.
    for (std::size_t i = 0; i < box.text.size(); ++i) {
        if (box.text[i] == '\r' && i + 1 < box.text.size() && box.text[i + 1] == '\n') continue;
        block += box.text[i];
    }
    block += "\n\n";
    std::fwrite(block.data(), 1, block.size(), stderr);
    std::fflush(stderr);
    // A check ignores its buttons: it answers IDCANCEL only when KV_VERIFY is exactly "abort", and
    // IDOK when the variable is unset or holds anything else.
    if (box.check) {
        const char* verify = std::getenv("KV_VERIFY");
        return verify != nullptr && std::strcmp(verify, "abort") == 0 ? IDCANCEL : IDOK;
    }
    return detail::DefaultAnswer(box.type);
}

struct KvRecordingBoxHandler::State {
    mutable std::mutex lock;
    std::vector<KvBox> boxes;
    int answer;
};

// The answer is stored before the lambda is installed, so the first box already sees it. A copy of
// the lambda held by KvShowBox keeps State alive after this object is gone.
KvRecordingBoxHandler::KvRecordingBoxHandler(int answer) : m_State(std::make_shared<State>()) {
    m_State->answer = answer;
    std::shared_ptr<State> state = m_State;
    m_Previous = KvSetBoxHandler([state](const KvBox& box) {
        std::lock_guard lock(state->lock);
        state->boxes.push_back(box);
        return state->answer;
    });
}

// This puts back the handler captured at construction, overwriting any handler installed since
// then, so nested recorders must be destroyed in reverse order.
KvRecordingBoxHandler::~KvRecordingBoxHandler() {
    KvSetBoxHandler(std::move(m_Previous));
}

void KvRecordingBoxHandler::SetAnswer(int answer) {
    std::lock_guard lock(m_State->lock);
    m_State->answer = answer;
}

// A copy is taken under the lock, so the caller can read it while other threads keep recording.
std::vector<KvBox> KvRecordingBoxHandler::Boxes() const {
    std::lock_guard lock(m_State->lock);
    return m_State->boxes;
}

void KvRecordingBoxHandler::Clear() {
    std::lock_guard lock(m_State->lock);
    m_State->boxes.clear();
}
