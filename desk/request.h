// Display requests inside Kvdesk: the request record, the tables of 16 handlers that the
// application and every document carry (slot i serves message 1029 + i), and window ids.
//
// A window id names a live document. Ids are handed out from a table when a document is made
// and dropped when it is destroyed; a request naming an id that is not in the table is refused
// without touching anything. An id is never an address.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/platform/request_sink.h"

class KvAttribTree;
class KvdeskDocTemplate;
class CSimpleChildFrame;
class QWidget;

// Messages 1029 .. 1044; the main frame routes 1029 .. 1039.
constexpr unsigned KV_FIRST_REQUEST = WM_USER + 5;
constexpr unsigned KV_REQUEST_SLOTS = 16;
constexpr unsigned KV_LAST_ROUTED_REQUEST = WM_USER + 15;

struct KvdeskRequest {
    unsigned message;
    unsigned wParam;  // 0: the application; otherwise a window id
    LPARAM lParam;
    // The thread that sent the request (0 when unknown): requests that carry no thread of
    // their own are answered there.
    std::uint32_t sender = 0;
};

using KvdeskRequestHandler = std::function<void(const KvdeskRequest&)>;

// Sixteen handlers; every slot starts with the handler that throws "Not defined message %d".
class KvdeskRequestTable {
public:
    KvdeskRequestTable();
    // message must be 1029 .. 1044 (KvException otherwise).
    void Set(unsigned message, KvdeskRequestHandler handler);
    // Calls the handler of the request's message; one outside the table is not defined.
    void Call(const KvdeskRequest& request) const;

private:
    std::array<KvdeskRequestHandler, KV_REQUEST_SLOTS> m_Slots;
};

// Base of every document of Kvdesk's windows.
class KvdeskDocument {
public:
    KvdeskDocument();
    virtual ~KvdeskDocument();
    KvdeskDocument(const KvdeskDocument&) = delete;
    KvdeskDocument& operator=(const KvdeskDocument&) = delete;

    void SetRequestHandler(unsigned message, KvdeskRequestHandler handler);
    void HandleRequest(const KvdeskRequest& request) const { m_Handlers.Call(request); }

    // The key of the document's window in projects and for reuse by open requests; empty
    // means none.
    const std::string& GetName() const { return m_Name; }
    void SetName(const std::string& name) { m_Name = name; }
    const std::string& GetTitle() const { return m_Title; }
    virtual void SetTitle(const std::string& title) { m_Title = title; }

    std::uint32_t GetWindowId() const { return m_WindowId; }
    // The live document with the id, or null.
    static KvdeskDocument* FromWindowId(std::uint32_t id);

    KvdeskDocTemplate* GetDocTemplate() const { return m_Template; }

    // Project state below the window's placement node; nothing by default.
    virtual void SaveState(KvAttribTree& node);
    virtual void LoadState(KvAttribTree& node);

    // What an open request hands over: the images to add (a null-terminated KvImage* array)
    // or the book to show, taken over. Nothing by default.
    virtual void ReceivePayload(void* payload);
    virtual void SetKeepAspectRatio(bool keep);
    // The size of what the window shows, for frames that fit themselves to it; empty when the
    // document has nothing to fit.
    virtual void ContentSize(int& width, int& height) const;
    // False while a requester still holds the window (its last frame then refuses to close).
    virtual bool CanCloseFrame() const { return true; }
    // A menu command while the document's window is active; false leaves it to the frame and
    // the application.
    virtual bool OnCommand(unsigned id);
    // Whether a command is enabled while the document's window is active: false leaves the
    // decision to the frame (enabled is then untouched). A disabled command is not run.
    virtual bool OnUpdateCommand(unsigned id, bool& enabled) const;
    // Unsaved changes, and offering to save them: false when the user cancels.
    virtual bool IsModified() const { return false; }
    virtual bool SaveModified() { return true; }
    // The view of a new frame (owned by the frame).
    virtual QWidget* CreateView(QWidget* parent);
    // A new frame showing the document; the caller adds it to the MDI area and activates it.
    virtual CSimpleChildFrame* CreateFrame();
    // Reads the document from a file before its first window is made; a failure throws (the
    // document is then dropped). Nothing by default.
    virtual void OnOpenDocument(const char* path);
    // The file the document was read from or saved to; empty for none.
    virtual std::string GetPathName() const;

    // The frames showing the document, first one first.
    const std::vector<CSimpleChildFrame*>& GetFrames() const { return m_Frames; }

private:
    friend class KvdeskDocTemplate;
    friend class CSimpleChildFrame;
    std::vector<CSimpleChildFrame*> m_Frames;
    KvdeskRequestTable m_Handlers;
    std::string m_Name;
    std::string m_Title;
    std::uint32_t m_WindowId;
    KvdeskDocTemplate* m_Template = nullptr;
};

// The application's request table; DispatchRequest routes a request to it (wParam 0) or to
// the document the window id names.
class KvdeskWinApp {
public:
    virtual ~KvdeskWinApp();

    void SetRequestHandler(unsigned message, KvdeskRequestHandler handler);
    // Runs the handler; its exceptions pass through. An unknown window id throws KvException
    // naming it. sender: the requesting thread, when known.
    void DispatchRequest(unsigned message, WPARAM wParam, LPARAM lParam, std::uint32_t sender = 0);

private:
    KvdeskRequestTable m_Handlers;
};
