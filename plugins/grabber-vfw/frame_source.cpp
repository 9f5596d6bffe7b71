/*
 * Turns the grabber's driver text into a frame source and writes its failure trace lines. The text
 * is tried in order as empty, a camera number, a path under /dev/ and a test source text; anything
 * else is traced and yields null. Trace lines go to an installed hook when one is set, otherwise
 * to the kernel trace.
 */
#include "plugins/grabber-vfw/frame_source.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "plugins/grabber-vfw/v4l2_source.h"
#include "services/kernel/exception.h"

namespace detail {
namespace {

std::atomic<GrabberTraceHook> traceHook{nullptr};

// A camera index: decimal digits, small enough to name a device.
bool DeviceIndex(const std::string& text, unsigned& index) {
    // At most six digits, so index stays below 1,000,000.
    if (text.empty() || text.size() > 6) return false;
    index = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        index = index * 10 + static_cast<unsigned>(c - '0');
    }
    return true;
}

// A device path must stay below /dev.
bool DevicePath(const std::string& text) {
    // Exactly "/dev/" with nothing after it is refused, as is any ".." component that could climb
    // out of /dev.
    if (text.rfind("/dev/", 0) != 0 || text.size() == 5) return false;
    return text.find("/../") == std::string::npos && !text.ends_with("/..");
}

}  // namespace

FrameSource::~FrameSource() = default;

void SetGrabberTraceHook(GrabberTraceHook hook) {
    traceHook.store(hook);
}

void TraceGrabberFailure(const std::string& device, const char* format, ...) {
    char reason[200];
    va_list args;
    va_start(args, format);
    // On an encoding error the reason is left empty; vsnprintf cuts a longer reason to 199
    // characters.
    if (std::vsnprintf(reason, sizeof reason, format, args) < 0) reason[0] = '\0';
    va_end(args);
    if (GrabberTraceHook hook = traceHook.load()) {
        hook(("VFW " + device + ": " + reason).c_str());
        return;
    }
    KvPrintHeadTrace("KvFGVideoForWindows", __LINE__);
    KvPrintFTrace("VFW %s: %s", device.c_str(), reason);
}

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& driver) {
    if (driver.empty()) return OpenV4L2Source("/dev/video0");
    unsigned index = 0;
    if (DeviceIndex(driver, index)) return OpenV4L2Source("/dev/video" + std::to_string(index));
    if (DevicePath(driver)) return OpenV4L2Source(driver);
    if (driver == "test" || driver.rfind("test:", 0) == 0) return OpenTestSource(driver);
    TraceGrabberFailure("\"" + driver + "\"",
                        "unknown driver (expected a camera number, /dev/..., or test)");
    return nullptr;
}

}  // namespace detail
