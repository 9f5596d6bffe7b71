// Display-window clients: the handles through which a program opens image windows and
// display-book windows on the display server (Kvdesk), in-process or over TCP
// (services/kernel/display_link.h says how the transport is chosen and locked).
//
// A handle holds the window's identifier (0: no window); copies name the same window, and
// destroying a handle whose identifier is not 0 closes its window. Open gets an identifier, Close
// and Detach set it back to 0; the other requests are sent with whatever identifier the handle
// holds. Over TCP an identifier travels as a 32-bit integer and is sign-extended when stored.
//
// Hand-over. Images given to KvDisplayImage's Open, Add and Set belong to the display side from
// the call on: in-process the server takes each image out of the array (the array stays the
// caller's); over TCP each is deleted once the request has gone, or has failed; without a link
// Add and Set delete them at once. Only an Open that finds no server at all consumes nothing.
// A book given to KvGraphBookDisplay's Open or Show with handOver true passes likewise (over
// TCP it is deleted after sending, or after a failure); with handOver false the caller keeps it
// and a copy (in-process) or its serialised form (TCP) goes instead.
//
// TCP requests (code, then fields; images as page image blocks, books as book records):
//   1 open image window: name, title, left, top, right, bottom, activate, n, n images
//   2 add: id, n, n images          3 set: id, n, n images
//   4 clear: id    5 close: id    6 detach: id
//   201 open book window: name, title, left, top, right, bottom, activate, keepAspect,
//       has-book flag, [book]
//   204 clear: id    205 close: id    206 detach: id
// Opens first probe the link (code 0) and read the new identifier as the reply. Nothing is sent
// that the server's readers would refuse: images and books are checked first, and a request
// that cannot be sent whole closes the link (the stream is out of step).
//
// In-process messages to KvServerWindow (the numbers below); opens pass a KvDisplayOpenRequest
// and wait for the reply of the same number.
#pragma once

#include <cstdint>
#include <memory>

#include "services/book/geometry.h"
#include "services/image/kvimage.h"
#include "services/kernel/display_link.h"

class KvGraphBook;
class KvGraphElement;

void KvDisplay(const char* title, const KvGraphBook& book, bool keepAspect);

namespace detail {
// Shows the book in a new window that is left to the user: opens the window with the book
// handed over, then detaches from it. When no display server at all took the book, it is
// deleted here.
void ShowBookDetached(std::unique_ptr<KvGraphBook> book, const char* name, const char* title,
                      int left, int top, int right, int bottom, bool activate, bool keepAspect);
}  // namespace detail

// Image windows: wParam 0 (open) or the window id.
constexpr unsigned KV_MSG_IMAGE_CLEAR = WM_USER + 5;   // id, 0
constexpr unsigned KV_MSG_IMAGE_ADD = WM_USER + 6;     // id, null-terminated KvImage* array
constexpr unsigned KV_MSG_IMAGE_SET = WM_USER + 7;     // id, null-terminated KvImage* array
constexpr unsigned KV_MSG_IMAGE_CLOSE = WM_USER + 8;   // id, 0
constexpr unsigned KV_MSG_IMAGE_DETACH = WM_USER + 9;  // id, 0

// Display-book windows.
constexpr unsigned KV_MSG_BOOK_CLEAR = WM_USER + 5;           // id, 0
constexpr unsigned KV_MSG_BOOK_CLOSE = WM_USER + 6;           // id, 0
constexpr unsigned KV_MSG_BOOK_DETACH = WM_USER + 7;          // id, 0
constexpr unsigned KV_MSG_BOOK_SHOW = WM_USER + 8;            // id, KvGraphBook* (passes)
constexpr unsigned KV_MSG_BOOK_SELECTPAGE = WM_USER + 9;      // id, page index (-1: none)
constexpr unsigned KV_MSG_BOOK_RECTHULL = WM_USER + 10;       // id, KvDisplayHullRequest*
constexpr unsigned KV_MSG_BOOK_SETZOOM = WM_USER + 11;        // id, const double*
constexpr unsigned KV_MSG_BOOK_ZOOMTOWINDOW = WM_USER + 12;   // id, 0 or 1
constexpr unsigned KV_MSG_BOOK_KEEPASPECT = WM_USER + 13;     // id, 0 or 1
constexpr unsigned KV_MSG_BOOK_RESETVIEWPORT = WM_USER + 14;  // id, 0
constexpr unsigned KV_MSG_BOOK_SETVIEWPORT = WM_USER + 15;    // id, const KvRect*

// The record of the hull request: the display side fills in the element's hull as drawn in the
// window.
struct KvDisplayHullRequest {
    KvGraphElement* element;
    KvRect hull;
};

// An image window: a window showing a list of KvImages.
class KvDisplayImage {
public:
    KvDisplayImage() = default;
    ~KvDisplayImage();  // Close when the id is not 0 (a failure then is swallowed)
    KvDisplayImage(const KvDisplayImage&) = default;
    KvDisplayImage& operator=(const KvDisplayImage&) = default;

    // images: null-terminated (the array's images pass, see above). A negative left asks for
    // the server's placement.
    void Open(const char* name, const char* title, int left, int top, int right, int bottom,
              KvImage* const* images, bool activate);
    void Add(KvImage* const* images);
    void Set(KvImage* const* images);
    void Clear();
    void Close();
    void Detach();

    std::intptr_t GetId() const { return m_Id; }

private:
    void SendImages(unsigned message, std::int32_t code, KvImage* const* images);
    void End(unsigned message, std::int32_t code);

    std::intptr_t m_Id = 0;
};

// A display-book window.
class KvGraphBookDisplay {
public:
    KvGraphBookDisplay() = default;
    ~KvGraphBookDisplay();
    KvGraphBookDisplay(const KvGraphBookDisplay&) = default;
    KvGraphBookDisplay& operator=(const KvGraphBookDisplay&) = default;

    // book may be null.
    void Open(const char* name, const char* title, int left, int top, int right, int bottom,
              KvGraphBook* book, bool activate, bool keepAspect, bool handOver);
    void Clear();
    void Close();
    void Detach();

    // In-process only. The window shows the book. Over TCP: without a link throws
    // "KvGraphBookDisplay::ShowGraphBook: No server open"; with one, fails a verification and
    // sends nothing. Either way a handed-over book is deleted.
    void Show(KvGraphBook* book, bool handOver);
    // In-process only; over TCP the view operations fail a verification and send nothing, and
    // without any server they do nothing. RectHull then returns (1, 1, 0, 0).
    KvRect RectHull(KvGraphElement& element);
    void SetZoom(double zoom);
    void SetZoomToWindow(bool on);
    void SetKeepAspectRatio(bool on);
    void ResetViewportToWindow();
    void SetViewportToWindow(KvRect& rect);
    // Does nothing on either transport.
    void ShowPage(int page);

    std::intptr_t GetId() const { return m_Id; }

private:
    friend void detail::ShowBookDetached(std::unique_ptr<KvGraphBook> book, const char* name,
                                         const char* title, int left, int top, int right,
                                         int bottom, bool activate, bool keepAspect);
    // Open; false when there was no server and the book was not taken.
    bool OpenBook(const char* name, const char* title, int left, int top, int right, int bottom,
                  KvGraphBook* book, bool activate, bool keepAspect, bool handOver);
    void End(unsigned message, std::int32_t code);
    // The in-process server for a view operation, or null (after the verification over TCP).
    KvRequestSink* ViewServer();

    std::intptr_t m_Id = 0;
};

// Shows a copy of the book in a new window named and titled title, at the server's placement,
// not activated, and detaches it: the window stays open on its own.
void KvDisplay(const char* title, const KvGraphBook& book, bool keepAspect);
