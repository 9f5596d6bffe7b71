// Image windows in a Kvdesk test application: images made from literal values, windows opened
// with them as a client does.
#pragma once

#include <functional>
#include <vector>

#include "desk/image_doc.h"
#include "desk/image_view.h"
#include "desk/tests/desk_fixture.h"
#include "services/image/kvimage.h"

// A w x h image of 1 or 3 channels whose bytes are value(x, y, c).
inline KvImage* MakeImage(const char* name, int w, int h, int channels, int ox, int oy,
                          const std::function<int(int, int, int)>& value) {
    auto* image = new KvImage(name, w, h, channels, ox, oy);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) image->SetPixel(ox + x, oy + y, c, value(x, y, c));
    return image;
}

inline KvImage* GreyImage(const char* name, int w, int h, int ox = 0, int oy = 0, int v = 0) {
    return MakeImage(name, w, h, 1, ox, oy, [v](int, int, int) { return v; });
}

class ImageTest : public DeskTest {
protected:
    // Opens (or reuses) the named image window with the images as a client does; returns the
    // window id.
    static std::uint32_t OpenImages(const char* name, std::vector<KvImage*> images,
                                    bool activate = true) {
        images.push_back(nullptr);
        KvDisplayOpenRequest record;
        record.thread = KvGetCurrentThreadId();
        record.name = name;
        record.title = name;
        record.payload = images.data();
        record.activate = activate;
        return static_cast<std::uint32_t>(KvSendRequestAndWait(
            *KvServerWindow.load(), KV_MSG_IMAGE_OPEN, 0, reinterpret_cast<LPARAM>(&record)));
    }
    static CImageDoc* DocOf(std::uint32_t id) {
        return dynamic_cast<CImageDoc*>(KvdeskDocument::FromWindowId(id));
    }
    static CImageView* ViewOf(std::uint32_t id) {
        CSimpleChildFrame* frame = FrameOf(id);
        return frame ? dynamic_cast<CImageView*>(frame->GetView()) : nullptr;
    }
    void Request(unsigned message, std::uint32_t id, LPARAM lParam = 0) {
        app->DispatchRequest(message, id, lParam);
    }
};
