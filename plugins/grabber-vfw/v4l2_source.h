// Cameras through V4L2 (device_io.h): the device's current size, GREY when that is its format
// and BGR24 otherwise, memory-mapped streaming. Frames come out as bottom-up 8-bit (grey
// palette) or 24-bit bitmaps, so a grab gives the planes red, green, blue, top row first.
#pragma once

#include <memory>
#include <string>

#include "plugins/grabber-vfw/frame_source.h"

namespace detail {

// Opens and sets up the device and starts streaming; null, with the device and the reason
// traced, when it is absent, not a streaming capture device, busy or unusable. Nothing stays
// mapped or open after a failure.
std::unique_ptr<FrameSource> OpenV4L2Source(const std::string& path);

}  // namespace detail
