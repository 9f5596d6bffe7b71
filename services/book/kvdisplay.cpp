/*
 * Sends display-window requests either as messages to an in-process server window (KvServerWindow)
 * or as integer and string records over the TCP display link, choosing on each call by whether
 * KvServerWindow is set. Image-window and book-window handles keep only the identifier their open
 * returned. Clear, Close and Detach all go through SendSimple, and Close and Detach zero the
 * identifier before sending. The anonymous-namespace helpers carry hand-over: HandedImages deletes
 * images once a TCP request has been tried, and PassedBook copies a book the caller keeps before
 * it crosses to the server window. Opens over TCP check the images or book, connect, send the
 * fields and read back the new identifier.
 */
#include "services/book/kvdisplay.h"

#include <memory>
#include <mutex>
#include <utility>

#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/kernel/exception.h"

namespace {

LPARAM AsLParam(const void* address) {
    return reinterpret_cast<LPARAM>(address);
}

// The TCP form of an identifier: 32 bits, sign-extended when stored.
std::intptr_t IdFromWire(std::int32_t id) {
    // Sign extension keeps negative identifiers negative: a wire value of -1 is stored as -1, not
    // as 4294967295.
    return static_cast<std::intptr_t>(id);
}

// Images handed over to a request: deleted when the guard ends, unless the request finds no
// server at all (Keep).
class HandedImages {
public:
    explicit HandedImages(KvImage* const* images) : m_Images(images) {}
    ~HandedImages() { Release(); }
    HandedImages(const HandedImages&) = delete;
    HandedImages& operator=(const HandedImages&) = delete;

    // After Keep the destructor deletes nothing, so the images stay the caller's.
    void Keep() { m_Images = nullptr; }
    // Deletes every image up to the null terminator, but not the array itself. Clearing m_Images
    // afterwards makes a second Release, or the destructor, do nothing.
    void Release() {
        if (m_Images != nullptr)
            for (KvImage* const* p = m_Images; *p != nullptr; ++p) delete *p;
        m_Images = nullptr;
    }

private:
    KvImage* const* m_Images;
};

// A null array counts as empty; {a, b, nullptr} gives 2.
std::int32_t CountImages(KvImage* const* images) {
    std::int32_t n = 0;
    if (images != nullptr)
        while (images[n] != nullptr) ++n;
    return n;
}

// Refuses, before anything is sent, the images the server's reader would refuse.
void CheckImages(const char* who, KvImage* const* images) {
    for (std::int32_t i = 0, n = CountImages(images); i < n; ++i)
        detail::CheckPageImage(who, *images[i]);
}

void SendImageBlocks(KvSocket socket, KvImage* const* images) {
    const std::int32_t n = CountImages(images);
    // The count goes first so that the server's reader knows how many page image blocks follow.
    KvSendInt(socket, n);
    for (std::int32_t i = 0; i < n; ++i) detail::SendPageImage(socket, *images[i]);
}

void SendOpenFields(KvSocket socket, std::int32_t code, const char* name, const char* title,
                    int left, int top, int right, int bottom, bool activate) {
    // The field order must match what the server reads for an open: code, name, title, the four
    // edges, then activate. Callers append their own fields after these.
    KvSendInt(socket, code);
    KvSendString(socket, name);
    KvSendString(socket, title);
    KvSendInt(socket, left);
    KvSendInt(socket, top);
    KvSendInt(socket, right);
    KvSendInt(socket, bottom);
    detail::SendBool(socket, activate);
}

bool LinkOpen() {
    // KvServerSocket is read under the link mutex.
    std::lock_guard lock(KvDisplayLinkMutex());
    return KvServerSocket != KV_INVALID_SOCKET;
}

// The book to pass in-process: the book itself when handed over, else a copy.
KvGraphBook* PassedBook(KvGraphBook* book, bool handOver) {
    // A null book stays null either way. With handOver false the window gets a copy it can own,
    // and the caller's book is left untouched.
    return book == nullptr || handOver ? book : new KvGraphBook(*book);
}

}  // namespace

KvDisplayOpenRequest detail::OpenRecord(const char* name, const char* title, int left, int top,
                                        int right, int bottom, void* payload, bool activate) {
    KvDisplayOpenRequest record;
    // The calling thread's identifier goes with the record.
    record.thread = KvGetCurrentThreadId();
    record.name = name;
    record.title = title;
    record.left = left;
    record.top = top;
    record.right = right;
    record.bottom = bottom;
    record.payload = payload;
    record.activate = activate;
    return record;
}

// ---- KvDisplayImage

KvDisplayImage::~KvDisplayImage() {
    // Only a handle that still holds an identifier closes. Close zeroes m_Id before anything is
    // sent, so a failure is not retried.
    if (m_Id != 0) {
        try {
            Close();
        } catch (...) {
            // Nothing can be reported from here; a failed link has been closed already.
        }
    }
}

void KvDisplayImage::Open(const char* name, const char* title, int left, int top, int right,
                          int bottom, KvImage* const* images, bool activate) {
    // Without an in-process server window the open goes over TCP.
    if (KvServerWindow == nullptr) {
        // The guard exists before the check, so the images are deleted also when CheckImages
        // throws.
        HandedImages handed(images);
        CheckImages("KvDisplayImage::Open", images);
        KvDisplayLinkRequest request;
        // No server at all: the caller keeps the images, and m_Id is left as it was.
        if (!KvConnectDisplayClient()) {
            handed.Keep();
            return;
        }
        if (const KvSocket socket = request.Socket(); socket != KV_INVALID_SOCKET) {
            SendOpenFields(socket, KV_TCP_IMAGE_OPEN, name, title, left, top, right, bottom,
                           activate);
            SendImageBlocks(socket, images);
            // The images are deleted once sent, before the reply is read. If any send throws, the
            // guard's destructor deletes them instead.
            handed.Release();
            // The server's reply to an open is the new window's identifier.
            m_Id = IdFromWire(KvRecvInt(socket));
            return;
        }
        handed.Keep();  // a window was bound meanwhile
    }
    // Also reached when a window was bound during the TCP attempt; the images then go to that
    // window.
    KvRequestSink* window = KvServerWindow;
    if (window == nullptr) return;
    // The record stays on this frame while KvSendRequestAndWait waits for the reply. The array
    // goes non-const because the server takes each image out of it.
    KvDisplayOpenRequest record = detail::OpenRecord(name, title, left, top, right, bottom,
                                                     const_cast<KvImage**>(images), activate);
    m_Id = static_cast<std::intptr_t>(
        KvSendRequestAndWait(*window, KV_MSG_IMAGE_OPEN, 0, AsLParam(&record)));
}

void KvDisplayImage::SendImages(unsigned message, std::int32_t code, KvImage* const* images) {
    if (KvRequestSink* window = KvServerWindow) {
        // Identifier 0 would address the server application, not a window.
        if (m_Id != 0) {
            // In-process the server takes the images out of the array, so nothing here deletes
            // them.
            window->Send(message, static_cast<WPARAM>(m_Id), AsLParam(images));
            return;
        }
        // No window to address: the images are deleted when the guard ends.
        HandedImages handed(images);
        return;
    }
    HandedImages handed(images);
    // The failure message names Add or Set, chosen by the code.
    CheckImages(code == KV_TCP_IMAGE_ADD ? "KvDisplayImage::Add" : "KvDisplayImage::Set", images);
    KvDisplayLinkRequest request;
    // Without a link the guard deletes the images on return.
    if (request.Socket() == KV_INVALID_SOCKET) return;
    KvSendInt(request.Socket(), code);
    // The identifier goes as 32 bits, the width that IdFromWire reads back.
    KvSendInt(request.Socket(), static_cast<std::int32_t>(m_Id));
    SendImageBlocks(request.Socket(), images);
}

void KvDisplayImage::Add(KvImage* const* images) {
    SendImages(KV_MSG_IMAGE_ADD, KV_TCP_IMAGE_ADD, images);
}

void KvDisplayImage::Set(KvImage* const* images) {
    SendImages(KV_MSG_IMAGE_SET, KV_TCP_IMAGE_SET, images);
}

namespace {

// A request with no fields but the identifier.
void SendSimple(std::intptr_t id, unsigned message, std::int32_t code) {
    if (KvRequestSink* window = KvServerWindow) {
        // Identifier 0 sends nothing in-process.
        if (id != 0) window->Send(message, static_cast<WPARAM>(id), 0);
        return;
    }
    KvDisplayLinkRequest request;
    // Nothing is sent when there is no link.
    if (request.Socket() == KV_INVALID_SOCKET) return;
    KvSendInt(request.Socket(), code);
    KvSendInt(request.Socket(), static_cast<std::int32_t>(id));
}

}  // namespace

void KvDisplayImage::Clear() {
    SendSimple(m_Id, KV_MSG_IMAGE_CLEAR, KV_TCP_IMAGE_CLEAR);
}

void KvDisplayImage::End(unsigned message, std::int32_t code) {
    // m_Id is zeroed before sending. A send that throws therefore leaves no identifier for the
    // destructor to close again, and a second Close or Detach sends nothing.
    const std::intptr_t id = std::exchange(m_Id, 0);
    if (id != 0) SendSimple(id, message, code);
}

void KvDisplayImage::Close() {
    End(KV_MSG_IMAGE_CLOSE, KV_TCP_IMAGE_CLOSE);
}

void KvDisplayImage::Detach() {
    End(KV_MSG_IMAGE_DETACH, KV_TCP_IMAGE_DETACH);
}

// ---- KvGraphBookDisplay

KvGraphBookDisplay::~KvGraphBookDisplay() {
    if (m_Id != 0) {
        try {
            Close();
        } catch (...) {
        }
    }
}

void KvGraphBookDisplay::Open(const char* name, const char* title, int left, int top, int right,
                              int bottom, KvGraphBook* book, bool activate, bool keepAspect,
                              bool handOver) {
    OpenBook(name, title, left, top, right, bottom, book, activate, keepAspect, handOver);
}

bool KvGraphBookDisplay::OpenBook(const char* name, const char* title, int left, int top, int right,
                                  int bottom, KvGraphBook* book, bool activate, bool keepAspect,
                                  bool handOver) {
    if (KvServerWindow == nullptr) {
        // Owns the book only when it is handed over, so each TCP exit by return or throw deletes
        // it, except the two that release it.
        std::unique_ptr<KvGraphBook> handed(handOver ? book : nullptr);
        // A null book has nothing to check and goes with has-book false.
        if (book != nullptr) detail::CheckBook(*book);
        KvDisplayLinkRequest request;
        if (!KvConnectDisplayClient()) {
            // Not taken: false tells ShowBookDetached to delete a handed-over book itself.
            handed.release();
            return false;
        }
        if (const KvSocket socket = request.Socket(); socket != KV_INVALID_SOCKET) {
            SendOpenFields(socket, KV_TCP_BOOK_OPEN, name, title, left, top, right, bottom,
                           activate);
            detail::SendBool(socket, keepAspect);
            // The has-book flag tells the reader whether a book record follows.
            detail::SendBool(socket, book != nullptr);
            if (book != nullptr) book->Send(socket);
            // A handed-over book is deleted once it has been sent.
            handed.reset();
            m_Id = IdFromWire(KvRecvInt(socket));
            return true;
        }
        handed.release();  // a window was bound meanwhile
    }
    // In-process the book goes as itself when handed over, and otherwise as a copy the window
    // owns.
    KvRequestSink* window = KvServerWindow;
    // False leaves a handed-over book with the caller.
    if (window == nullptr) return false;
    KvDisplayOpenRequest record = detail::OpenRecord(name, title, left, top, right, bottom,
                                                     PassedBook(book, handOver), activate);
    record.keepAspectRatio = keepAspect;
    m_Id = static_cast<std::intptr_t>(
        KvSendRequestAndWait(*window, KV_MSG_BOOK_OPEN, 0, AsLParam(&record)));
    return true;
}

void KvGraphBookDisplay::Clear() {
    SendSimple(m_Id, KV_MSG_BOOK_CLEAR, KV_TCP_BOOK_CLEAR);
}

void KvGraphBookDisplay::End(unsigned message, std::int32_t code) {
    const std::intptr_t id = std::exchange(m_Id, 0);
    if (id != 0) SendSimple(id, message, code);
}

void KvGraphBookDisplay::Close() {
    End(KV_MSG_BOOK_CLOSE, KV_TCP_BOOK_CLOSE);
}

void KvGraphBookDisplay::Detach() {
    End(KV_MSG_BOOK_DETACH, KV_TCP_BOOK_DETACH);
}

void KvGraphBookDisplay::Show(KvGraphBook* book, bool handOver) {
    // The guard owns a handed-over book from the start, so each path that does not pass it to the
    // window deletes it, the throw included.
    std::unique_ptr<KvGraphBook> handed(handOver ? book : nullptr);
    if (KvRequestSink* window = KvServerWindow) {
        if (m_Id == 0) return;  // no window to show it in; a handed-over book goes
        // Released before Send: the window's side now owns a handed-over book.
        handed.release();
        window->Send(KV_MSG_BOOK_SHOW, static_cast<WPARAM>(m_Id),
                     AsLParam(PassedBook(book, handOver)));
        return;
    }
    if (!LinkOpen()) throw KvException("KvGraphBookDisplay::ShowGraphBook: No server open");
    // Over TCP no request shows a book.
    KvVerifyFun("0", __FILE__, __LINE__, "");
}

KvRequestSink* KvGraphBookDisplay::ViewServer() {
    // A server comes back only when a window is bound and the handle's identifier is not 0.
    if (KvRequestSink* window = KvServerWindow) return m_Id != 0 ? window : nullptr;
    // Over TCP the view operations have no request.
    if (LinkOpen()) KvVerifyFun("0", __FILE__, __LINE__, "");
    return nullptr;
}

KvRect KvGraphBookDisplay::RectHull(KvGraphElement& element) {
    // The hull starts empty, as (1, 1, 0, 0) with x0 above x1, and comes back unchanged when
    // ViewServer gives no server.
    KvDisplayHullRequest record{&element, KvRect(1, 1, 0, 0)};
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_RECTHULL, static_cast<WPARAM>(m_Id), AsLParam(&record));
    return record.hull;
}

void KvGraphBookDisplay::SetZoom(double zoom) {
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_SETZOOM, static_cast<WPARAM>(m_Id), AsLParam(&zoom));
}

void KvGraphBookDisplay::SetZoomToWindow(bool on) {
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_ZOOMTOWINDOW, static_cast<WPARAM>(m_Id), on ? 1 : 0);
}

void KvGraphBookDisplay::SetKeepAspectRatio(bool on) {
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_KEEPASPECT, static_cast<WPARAM>(m_Id), on ? 1 : 0);
}

void KvGraphBookDisplay::ResetViewportToWindow() {
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_RESETVIEWPORT, static_cast<WPARAM>(m_Id), 0);
}

void KvGraphBookDisplay::SetViewportToWindow(KvRect& rect) {
    if (KvRequestSink* window = ViewServer())
        window->Send(KV_MSG_BOOK_SETVIEWPORT, static_cast<WPARAM>(m_Id), AsLParam(&rect));
}

void KvGraphBookDisplay::ShowPage(int) {}

void detail::ShowBookDetached(std::unique_ptr<KvGraphBook> book, const char* name,
                              const char* title, int left, int top, int right, int bottom,
                              bool activate, bool keepAspect) {
    // A local handle: its destructor would close the window unless Detach has zeroed its
    // identifier first.
    KvGraphBookDisplay window;
    // From the open on the book is the display side's, also when the open fails on the way;
    // only an open that finds no server at all leaves it here.
    KvGraphBook* handed = book.release();
    // Only false leaves the book here.
    if (!window.OpenBook(name, title, left, top, right, bottom, handed, activate, keepAspect, true))
        delete handed;
    // Detach zeroes the identifier, so the destructor sends no close and the window stays open on
    // its own.
    window.Detach();
}

void KvDisplay(const char* title, const KvGraphBook& book, bool keepAspect) {
    // The copy is what is handed over, so the caller's const book is neither passed on nor
    // deleted. Edges of -1 ask for the server's placement.
    detail::ShowBookDetached(std::make_unique<KvGraphBook>(book), title, title, -1, -1, -1, -1,
                             false, keepAspect);
}
