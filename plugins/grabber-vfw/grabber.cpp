/*
 * Implements the exported grabber: KvDLLInitFrameGrabber constructs one and calls Open, which
 * opens the frame source, makes the grabber current and reads the frame format once. Grab and
 * GrabRaw each capture a fresh frame into the reused bitmap buffer, then convert or copy it
 * against that stored format. The current-grabber pointer is shared with library unload, where a
 * static guard deletes whichever grabber is current.
 */
#include "plugins/grabber-vfw/grabber.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "services/kernel/display_link.h"

namespace detail {
namespace {

std::atomic<KvVideoForWindowsFrameGrabber*> currentGrabber{nullptr};

// Unloading the library (or ending the program) deletes the current grabber.
struct UnloadGuard {
    ~UnloadGuard() { DeleteCurrentGrabber(); }
} unloadGuard;

}  // namespace

KvVideoForWindowsFrameGrabber* CurrentGrabber() {
    return currentGrabber.load();
}

void DeleteCurrentGrabber() {
    // exchange clears the pointer before the delete, so the destructor's own store of null finds
    // it already cleared.
    delete currentGrabber.exchange(nullptr);
}

}  // namespace detail

KvVideoForWindowsFrameGrabber::KvVideoForWindowsFrameGrabber(const char* parameters) {
    // Copies at most 199 bytes; the zero-initialised array keeps the last byte as the terminator.
    if (parameters != nullptr) std::strncpy(m_Parameters, parameters, sizeof m_Parameters - 1);
}

KvVideoForWindowsFrameGrabber::~KvVideoForWindowsFrameGrabber() {
    m_Source.reset();
    detail::currentGrabber.store(nullptr);
}

bool KvVideoForWindowsFrameGrabber::Open() {
    // The grabber belongs to a process that shows its windows itself (the development
    // environment); elsewhere there is no grabber.
    if (KvServerWindow == nullptr) {
        detail::TraceGrabberFailure(std::string("\"") + m_Parameters + "\"",
                                    "no display window bound");
        return false;
    }
    m_Source = detail::OpenFrameSource(m_Parameters);
    if (m_Source == nullptr) return false;
    // Made current before the format checks, so a grabber that fails from here on stays current
    // until KvDLLInitFrameGrabber deletes it and its destructor clears the pointer.
    detail::currentGrabber.store(this);
    m_Format = detail::DibFormatOf(m_Source->Format());
    if (m_Format.width <= 0 || m_Format.rows <= 0) {
        detail::TraceGrabberFailure(m_Source->Name(), "unreadable video format");
        return false;
    }
    m_Width = m_Format.width;
    m_Height = m_Format.rows;
    // Only 24-bit frames give three planes; every other bit count counts as one channel.
    m_Channels = m_Format.bitCount == 24 ? 3 : 1;
    return true;
}

bool KvVideoForWindowsFrameGrabber::CaptureFrame() {
    try {
        // Only std::bad_alloc is caught here; any other exception propagates to the caller.
        return m_Source->Capture(m_Frame);
    } catch (const std::bad_alloc&) {
        detail::TraceGrabberFailure(m_Source->Name(), "out of memory for a frame");
        return false;
    }
}

int KvVideoForWindowsFrameGrabber::Grab(unsigned char* buffer) {
    if (m_Source == nullptr || buffer == nullptr || !CaptureFrame()) return 0;
    if (const char* why = detail::DibToPlanes(m_Frame.data(), m_Frame.size(), m_Format, buffer)) {
        detail::TraceGrabberFailure(m_Source->Name(), "%s", why);
        return 0;
    }
    return 1;
}

int KvVideoForWindowsFrameGrabber::GrabRaw(void* buffer) {
    if (m_Source == nullptr || buffer == nullptr || !CaptureFrame()) return 0;
    if (const char* why = detail::DibCopyBits(m_Frame.data(), m_Frame.size(), m_Format, buffer)) {
        detail::TraceGrabberFailure(m_Source->Name(), "%s", why);
        return 0;
    }
    return 1;
}

// Nothing leaves the library as an exception: every failure is a null grabber or a 0 grab.
KvFrameGrabber* KvDLLInitFrameGrabber(const char* parameters) {
    KvVideoForWindowsFrameGrabber* grabber = nullptr;
    try {
        grabber = new KvVideoForWindowsFrameGrabber(parameters);
        if (grabber->Open()) return grabber;
    } catch (...) {
    }
    delete grabber;
    return nullptr;
}
