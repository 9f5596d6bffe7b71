// The frame grabber of the plug-in libKvFGVideoForWindows. Its frames come from the source the
// driver text names (frame_source.h); the library exports KvDLLInitFrameGrabber alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugins/grabber-vfw/dib.h"
#include "plugins/grabber-vfw/frame_source.h"
#include "services/kernel/plugin.h"

class KvVideoForWindowsFrameGrabber : public KvFrameGrabber {
public:
    explicit KvVideoForWindowsFrameGrabber(const char* parameters);
    // Stops the device and clears the current grabber, whichever grabber that is.
    ~KvVideoForWindowsFrameGrabber() override;

    int GetWidth() override { return m_Width; }
    int GetHeight() override { return m_Height; }  // the row count, also for top-down frames
    int GetChannels() override { return m_Channels; }
    // Planar bytes, top row first, no padding (channels x width x height); 0 with the buffer
    // untouched when there is no frame or it differs from the format read at creation.
    int Grab(unsigned char* buffer) override;
    // The frame's bitmap rows as stored, with their padding; 0 as for Grab.
    int GrabRaw(void* buffer) override;
    void Control(std::int32_t) override {}
    const char* GetName() override { return "VideoForWindows"; }

    // Creation after the parameter text is copied: opens the source, makes this grabber the
    // current one and reads the format. False when the grabber must be deleted.
    bool Open();

private:
    bool CaptureFrame();

    std::int32_t m_Width = 0;
    std::int32_t m_Height = 0;
    std::int32_t m_Channels = 0;
    char m_Parameters[200] = {};
    std::unique_ptr<detail::FrameSource> m_Source;  // stands where the capture window stood
    detail::DibFormat m_Format;                     // with orientation and bit count
    std::vector<std::uint8_t> m_Frame;              // the last frame's bitmap, reused
};

extern "C" __attribute__((visibility("default"))) KvFrameGrabber* KvDLLInitFrameGrabber(
    const char* parameters);

namespace detail {

// The current grabber (the last one created), or null.
KvVideoForWindowsFrameGrabber* CurrentGrabber();
// What unloading the library does: deletes the current grabber, if any.
void DeleteCurrentGrabber();

}  // namespace detail
