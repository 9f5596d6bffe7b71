// The chessboard corner response, whose correlation rows run on the wider build where there is
// one, gives the same bits on every build and at any pool size.
#include <gtest/gtest.h>

#include "imaging/ops/inspection/chess_corner_response.h"
#include "imaging/testing/every_build.h"
#include "imaging/testing/image_test_util.h"

using namespace qel_test;

namespace {

TEST(VectorBuilds, ChessCornerResponse) {
    // Widths about the correlation's tiles, and a block of squares beside random pixels.
    for (const int w : {9, 10, 31, 70}) {
        Pixels<QelByte> pixels = Random<QelByte>(std::size_t(w) * 30, w);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < w / 2; ++x)
                pixels[std::size_t(y) * w + x] = ((x / 6 + y / 6) % 2) ? 230 : 20;
        const QelImage<QelByte> image = Image<QelByte>(w, 30, 1, pixels);
        ExpectSameOnEveryBuild("width " + std::to_string(w),
                               [&] { return ::detail::ChessCornerResponse(image); });
    }
}

}  // namespace
