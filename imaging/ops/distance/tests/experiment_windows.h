// Figures and a recorded display for the skeleton experiments' tests: figures as unions of
// boxes, and a fixture whose display server keeps the windows' pictures.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"

namespace distance_test {

struct Box {
    int x0, y0, x1, y1;
};
// A w x h figure from (x0, y0), true on the union of the boxes (inclusive corners) within it.
inline QelImage<QelBool> Figure(int w, int h, const std::vector<Box>& boxes, int x0 = 0,
                                int y0 = 0) {
    QelImage<QelBool> f(QelRect{x0, y0, 0, 0, x0 + w - 1, y0 + h - 1, 0, 0}, 1, false);
    for (const Box& b : boxes)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x)
                if (f.GetRoD().RoD().InP(x, y, 0, 0)) f(x, y, 0, 0, 0) = true;
    return f;
}

// A horizontal bar and a vertical one, 2 half + 1 wide, crossing at (cx, cy), arms of arm.
inline QelImage<QelBool> Cross(int w, int h, int cx, int cy, int half, int arm) {
    return Figure(
        w, h,
        {{cx - arm, cy - half, cx + arm, cy + half}, {cx - half, cy - arm, cx + half, cy + arm}});
}

class RecordedWindows : public testing::Test {
protected:
    void SetUp() override {
        server.keepPictures = true;
        KvConnectIOWinServer(&server);
    }
    void TearDown() override {
        KvConnectIOWinServer(nullptr);
        EXPECT_TRUE(boxes.Boxes().empty());
    }
    // "title:pages" of every window opened, in order.
    std::vector<std::string> Windows() const {
        std::vector<std::string> w;
        for (const auto& o : server.opened)
            w.push_back(o.title + ":" + std::to_string(o.pages.size()));
        return w;
    }
    // A picture's pixel as "r,g,b".
    std::string Colour(int window, int page, int x, int y) const {
        const QelImage<QelByte>& p = server.opened[window].pictures[page];
        return std::to_string(p(x, y, 0, 0, 0)) + "," + std::to_string(p(x, y, 0, 0, 1)) + "," +
               std::to_string(p(x, y, 0, 0, 2));
    }
    // The pixels of a picture that are not grey.
    int Coloured(int window, int page) const {
        const QelImage<QelByte>& p = server.opened[window].pictures[page];
        const QelRect b = p.GetRoD().Rect();
        int n = 0;
        for (int y = b.BeginY; y <= b.EndY; ++y)
            for (int x = b.BeginX; x <= b.EndX; ++x)
                n += p(x, y, 0, 0, 0) != p(x, y, 0, 0, 1) || p(x, y, 0, 0, 1) != p(x, y, 0, 0, 2);
        return n;
    }
    qel_test::RecordingServer server;
    KvRecordingBoxHandler boxes;
};

}  // namespace distance_test
