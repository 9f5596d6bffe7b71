#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/distance/junctions.h"
#include "imaging/ops/distance/junctions_experiments.h"
#include "imaging/ops/distance/tests/pictures.h"
#include "imaging/testing/image_test_util.h"
#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"
#include "services/platform/box.h"
#include "services/testing/captured_stdout.h"

namespace {

struct Box {
    int x0, y0, x1, y1;
};
QelImage<QelBool> Figure(int w, int h, const std::vector<Box>& boxes) {
    QelImage<QelBool> f(QelRect{0, 0, 0, 0, w - 1, h - 1, 0, 0}, 1, false);
    for (const Box& b : boxes)
        for (int y = b.y0; y <= b.y1; ++y)
            for (int x = b.x0; x <= b.x1; ++x) f(x, y, 0, 0, 0) = true;
    return f;
}

class Explore : public testing::Test {
protected:
    void SetUp() override { KvConnectIOWinServer(&server); }
    void TearDown() override { KvConnectIOWinServer(nullptr); }
    void Dump(const std::string& out) {
        std::cerr << "----- stdout\n" << out << "----- windows\n";
        for (auto& w : server.opened) {
            std::cerr << w.title << ":";
            for (auto& p : w.pages) std::cerr << " [" << p << "]";
            std::cerr << "\n";
        }
    }
    qel_test::RecordingServer server;
    KvRecordingBoxHandler boxes;
};

TEST_F(Explore, S1) { kvtest::CapturedStdout o; Skeleton1(Figure(260, 160, {{100, 100, 240, 140}})); Dump(o.Take()); }
TEST_F(Explore, S2) { kvtest::CapturedStdout o; Skeleton2(Figure(120, 80, {{10, 30, 110, 40}, {55, 5, 65, 75}})); Dump(o.Take()); }
TEST_F(Explore, S3) { kvtest::CapturedStdout o; Skeleton3(Figure(120, 80, {{10, 30, 110, 40}, {55, 5, 65, 75}})); Dump(o.Take()); }
TEST_F(Explore, S4) { kvtest::CapturedStdout o; Skeleton4(Figure(400, 250, {{200, 115, 380, 135}, {277, 30, 297, 220}})); Dump(o.Take()); }
TEST_F(Explore, S5) { kvtest::CapturedStdout o; Skeleton5(Figure(60, 40, {{10, 0, 50, 20}})); Dump(o.Take()); }
TEST_F(Explore, S6) { kvtest::CapturedStdout o; Skeleton6(Figure(500, 440, {{300, 405, 490, 425}, {383, 330, 403, 435}})); Dump(o.Take()); }
TEST_F(Explore, S7) { kvtest::CapturedStdout o; Skeleton7(Figure(260, 270, {{60, 234, 240, 254}, {139, 150, 159, 265}})); Dump(o.Take()); }
TEST_F(Explore, S8) { kvtest::CapturedStdout o; Skeleton8(Figure(230, 90, {{40, 32, 210, 52}, {115, 5, 135, 80}})); Dump(o.Take()); }
TEST_F(Explore, S9) { kvtest::CapturedStdout o; Skeleton9(Figure(430, 100, {{240, 76, 410, 77}})); Dump(o.Take()); }
TEST_F(Explore, S10) { kvtest::CapturedStdout o; Skeleton10(Figure(120, 80, {{10, 30, 110, 40}, {55, 5, 65, 75}})); Dump(o.Take()); }
TEST_F(Explore, EJ) {
    const QelImage<QelLong> j = QelEuclideanJunctions(distance_test::Picture({
        "..............................................", ".############################################.",
        ".############################################.", ".############################################.",
        ".############################################.", ".############################################.",
        ".............................................."}), 1.0);
    for (int y = 0; y < 7; ++y) { for (int x = 0; x < 46; ++x) std::cerr << char(j(x, y, 0, 0, 0) ? '0' + j(x, y, 0, 0, 0) : '.'); std::cerr << "\n"; }
}

}  // namespace
