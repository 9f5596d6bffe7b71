// Where the grabber's frames come from: a camera through V4L2 or the deterministic test source,
// chosen by the driver text. Each hands over every frame as a bitmap in memory (dib.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "services/platform/gdi.h"

namespace detail {

class FrameSource {
public:
    virtual ~FrameSource();

    // The device, for the trace lines: its path, or "test".
    virtual const std::string& Name() const = 0;
    // The header of the bitmaps Capture makes, known once the source is open.
    virtual const BITMAPINFOHEADER& Format() const = 0;
    // One new frame into dib (header, colour table, padded rows), which is reused from call to
    // call. False when there is none; the reason has been traced.
    virtual bool Capture(std::vector<std::uint8_t>& dib) = 0;
};

// The source a driver text selects, opened and set up: "" or a number n is /dev/video<n>, a
// path starting "/dev/" that device, "test[:<w>x<h>[x<bits>][,topdown]]" the test source.
// Null for any other text and for a device that cannot be set up, with the reason traced.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& driver);

// Writes one trace line "VFW <device>: <reason>" (KvTrace.log).
void TraceGrabberFailure(const std::string& device, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Tests take the lines here instead of the trace log; null gives them back to the log.
using GrabberTraceHook = void (*)(const char* line);
void SetGrabberTraceHook(GrabberTraceHook hook);

// The test source alone (see OpenFrameSource for the text after "test"); null for a bad text.
std::unique_ptr<FrameSource> OpenTestSource(const std::string& driver);

}  // namespace detail
