// Quarter turns and transposition as one copy: each result plane is read from the input plane
// through two element steps, one per result column and one per result row. The steps of a
// turn by 90 or 270 and of the transposition cross the input's rows, so the plane is copied in
// square tiles that keep both sides' lines in cache.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "imaging/core/region.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/geometry/cells.h"
#include "imaging/ops/geometry/rotate.h"
#include "imaging/ops/geometry/rotate_blocks.h"
#include "services/kernel/exception.h"

namespace {

constexpr int kTile = 32;

// How result pixel (x, y) finds its source: source x = ax * x + bx * y, source y = ay * x + by
// * y, each of the four factors 0, 1 or -1.
struct Mapping {
    int ax, bx, ay, by;
};

Mapping QuarterTurn(int angle) {
    switch (angle) {
        case 90:
            return {0, 1, -1, 0};
        case 180:
            return {-1, 0, 0, -1};
        case 270:
            return {0, -1, 1, 0};
        default:
            return {1, 0, 0, 1};
    }
}

constexpr Mapping kTranspose{0, 1, 1, 0};

template <class Cell>
void CopyPlane(Cell* out, std::ptrdiff_t out_line, const Cell* in, std::ptrdiff_t step_x,
               std::ptrdiff_t step_y, int width, int height) {
#if defined(__x86_64__)
    if constexpr (std::is_same_v<Cell, std::uint8_t>) {
        if ((step_y == 1 || step_y == -1) && width >= 16 && height >= 16) {
            const auto [rows, columns] =
                detail::CopyByteBlocks(out, out_line, in, step_x, step_y, width, height);
            for (int j = 0; j < height; ++j) {
                const Cell* p = in + j * step_y;
                Cell* q = out + j * out_line;
                for (int i = j < rows ? columns : 0; i < width; ++i) q[i] = p[i * step_x];
            }
            return;
        }
    }
#endif
    if (step_x == 1 || step_x == -1) {
        for (int j = 0; j < height; ++j) {
            const Cell* p = in + j * step_y;
            Cell* q = out + j * out_line;
            if (step_x == 1)
                std::copy(p, p + width, q);
            else
                for (int i = 0; i < width; ++i) q[i] = p[-i];
        }
        return;
    }
    for (int j0 = 0; j0 < height; j0 += kTile) {
        const int j1 = std::min(height, j0 + kTile);
        for (int i0 = 0; i0 < width; i0 += kTile) {
            const int i1 = std::min(width, i0 + kTile);
            for (int j = j0; j < j1; ++j) {
                const Cell* p = in + j * step_y;
                Cell* q = out + j * out_line;
                for (int i = i0; i < i1; ++i) q[i] = p[i * step_x];
            }
        }
    }
}

template <class Cell>
void CopyChannel(const QelRaster& from, const QelRaster& to, const QelRect& box, Mapping m) {
    const int width = box.EndX - box.BeginX + 1, height = box.EndY - box.BeginY + 1;
    const std::ptrdiff_t line = static_cast<std::ptrdiff_t>(from.GetLineSz());
    const std::ptrdiff_t step_x = m.ax + m.ay * line, step_y = m.bx + m.by * line;
    const std::ptrdiff_t out_line = static_cast<std::ptrdiff_t>(to.GetLineSz());
    // The source of the result's first pixel, in 64 bits: negating a bound of -2^31 must not
    // wrap.
    const std::int64_t x0 = std::int64_t(m.ax) * box.BeginX + std::int64_t(m.bx) * box.BeginY;
    const std::int64_t y0 = std::int64_t(m.ay) * box.BeginX + std::int64_t(m.by) * box.BeginY;
    for (int t = box.BeginT; t <= box.EndT; ++t)
        for (int z = box.BeginZ; z <= box.EndZ; ++z) {
            const Cell* in = static_cast<const Cell*>(
                from.PixelAddress(static_cast<int>(x0), static_cast<int>(y0), z, t, 0));
            Cell* out = static_cast<Cell*>(to.PixelAddress(box.BeginX, box.BeginY, z, t, 0));
            CopyPlane(out, out_line, in, step_x, step_y, width, height);
        }
}

template <class Cell>
void CopyPart(const QelGenericImage& image, const QelGenericImage& result, const QelRect& box,
              Mapping m) {
    for (int c = 0; c < image.GetCSz(); ++c)
        CopyChannel<Cell>(QelRaster(image.GetRaster(), c, 1), QelRaster(result.GetRaster(), c, 1),
                          box, m);
}

// Every result pixel depends only on its own coordinates: the parts of the task pattern (boxes
// of the result's box) are copied apart.
QelGenericImage MappedImage(const QelGenericImage& image, const QelRoDRef& region, Mapping m) {
    QelGenericImage result(region, image.GetCSz(), image.GetPixelType(), nullptr);
    if (region.EmptyP()) return result;
    const int size = image.GetRaster().GetPixSz();
    if (!KvVerifyMsg(size == 1 || size == 2 || size == 4 || size == 8 || size == 16,
                     "MappedImage: pixel size not handled"))
        return result;
    QelRunCutIndependentParts(result.GetRoD(), [&](const QelRoDRef& part) {
        const QelRect box = part.RoD().Rect();
        switch (size) {
            case 1:
                return CopyPart<detail::PixelCell<1>>(image, result, box, m);
            case 2:
                return CopyPart<detail::PixelCell<2>>(image, result, box, m);
            case 4:
                return CopyPart<detail::PixelCell<4>>(image, result, box, m);
            case 8:
                return CopyPart<detail::PixelCell<8>>(image, result, box, m);
            default:
                return CopyPart<detail::PixelCell<16>>(image, result, box, m);
        }
    });
    return result;
}

}  // namespace

namespace detail {

QelGenericImage RotateZImage(const QelGenericImage& image, int angle) {
    int normalised = angle % 360;
    if (normalised < 0) normalised += 360;
    // The region refuses an angle that is not a quarter turn, before any result exists.
    const QelRoDRef region(image.GetRoD().RoD().RotateZ(normalised));
    return MappedImage(image, region, QuarterTurn(normalised));
}

QelGenericImage TransposeImage(const QelGenericImage& image) {
    const QelRegionOfDefinition& rod = image.GetRoD().RoD();
    if (!QelIsRoDRect(rod))
        throw KvException("QelTranspose: it only allows images with rectangular RoD");
    const QelRoDRef region(QelRect{rod.BeginY(), rod.BeginX(), rod.BeginZ(), rod.BeginT(),
                                   rod.EndY(), rod.EndX(), rod.EndZ(), rod.EndT()});
    return MappedImage(image, region, kTranspose);
}

}  // namespace detail
