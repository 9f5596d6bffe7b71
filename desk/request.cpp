/*
 * Implements request dispatch and window ids. Each KvdeskRequestTable maps messages 1029..1044 to
 * handler slots that default to NotDefined, which throws. Documents enter a mutex-guarded map from
 * window id to pointer when they are constructed and leave it when they are destroyed.
 * DispatchRequest sends wParam 0 to the application's table and otherwise looks the id up in that
 * map, throwing for an id that is not there.
 */
#include "desk/request.h"

#include <QWidget>
#include <mutex>
#include <unordered_map>

#include "desk/frames.h"
#include "desk/strings.h"
#include "services/kernel/exception.h"

namespace {

// The default for every slot and for any message outside the table: it throws with the message
// number.
void NotDefined(const KvdeskRequest& request) {
    throw KvException("%s %d", KvdeskString(IDS_NOT_DEFINED_MESSAGE), int(request.message));
}

// Live documents by window id. Ids count up from 1 and skip 0 and ids still in use when the
// counter wraps.
struct WindowIds {
    std::mutex lock;
    std::unordered_map<std::uint32_t, KvdeskDocument*> documents;
    std::uint32_t next = 1;
};

WindowIds& Ids() {
    // The table is never deleted, so documents destroyed during static destruction still find it.
    static auto* ids = new WindowIds;  // documents may die during exit
    return *ids;
}

}  // namespace

KvdeskRequestTable::KvdeskRequestTable() {
    m_Slots.fill(NotDefined);
}

void KvdeskRequestTable::Set(unsigned message, KvdeskRequestHandler handler) {
    if (message < KV_FIRST_REQUEST || message >= KV_FIRST_REQUEST + KV_REQUEST_SLOTS)
        throw KvException("SetRequestHandler: message %u is not a request", message);
    // An empty handler puts the slot back to NotDefined; for example, Set(1030, nullptr) resets
    // slot 1.
    m_Slots[message - KV_FIRST_REQUEST] = handler ? std::move(handler) : NotDefined;
}

void KvdeskRequestTable::Call(const KvdeskRequest& request) const {
    if (request.message < KV_FIRST_REQUEST ||
        request.message >= KV_FIRST_REQUEST + KV_REQUEST_SLOTS)
        NotDefined(request);
    m_Slots[request.message - KV_FIRST_REQUEST](request);
}

KvdeskDocument::KvdeskDocument() {
    WindowIds& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    while (ids.next == 0 || ids.documents.count(ids.next) != 0) ++ids.next;
    m_WindowId = ids.next++;
    ids.documents.emplace(m_WindowId, this);
}

KvdeskDocument::~KvdeskDocument() {
    WindowIds& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    // After erasing, FromWindowId returns null for this id.
    ids.documents.erase(m_WindowId);
}

KvdeskDocument* KvdeskDocument::FromWindowId(std::uint32_t id) {
    WindowIds& ids = Ids();
    std::lock_guard<std::mutex> guard(ids.lock);
    auto found = ids.documents.find(id);
    return found == ids.documents.end() ? nullptr : found->second;
}

void KvdeskDocument::SetRequestHandler(unsigned message, KvdeskRequestHandler handler) {
    m_Handlers.Set(message, std::move(handler));
}

bool KvdeskDocument::OnCommand(unsigned) {
    return false;
}

bool KvdeskDocument::OnUpdateCommand(unsigned, bool&) const {
    return false;
}

void KvdeskDocument::SaveState(KvAttribTree&) {}
void KvdeskDocument::LoadState(KvAttribTree&) {}
void KvdeskDocument::ReceivePayload(void*) {}
void KvdeskDocument::SetKeepAspectRatio(bool) {}

QWidget* KvdeskDocument::CreateView(QWidget* parent) {
    return new QWidget(parent);
}

CSimpleChildFrame* KvdeskDocument::CreateFrame() {
    return new CSimpleChildFrame(this);
}

void KvdeskDocument::OnOpenDocument(const char*) {}

std::string KvdeskDocument::GetPathName() const {
    return {};
}

void KvdeskDocument::ContentSize(int& width, int& height) const {
    width = height = 0;
}

KvdeskWinApp::~KvdeskWinApp() = default;

void KvdeskWinApp::SetRequestHandler(unsigned message, KvdeskRequestHandler handler) {
    m_Handlers.Set(message, std::move(handler));
}

void KvdeskWinApp::DispatchRequest(unsigned message, WPARAM wParam, LPARAM lParam,
                                   std::uint32_t sender) {
    // Window ids are 32-bit; anything wider names no window.
    const KvdeskRequest request{message, static_cast<unsigned>(wParam), lParam, sender};
    if (wParam == 0) return m_Handlers.Call(request);
    KvdeskDocument* document =
        wParam > 0xFFFFFFFFu ? nullptr : KvdeskDocument::FromWindowId(request.wParam);
    if (document == nullptr)
        throw KvException("Request %u for an unknown window id %llu", message,
                          static_cast<unsigned long long>(wParam));
    document->HandleRequest(request);
}
