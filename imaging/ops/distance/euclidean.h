// Exact Euclidean distance maps of a two-dimensional, one-channel bool image: every pixel of its
// region gets the squared distance dx^2 + dy^2 to its nearest true pixel (0 at true pixels), or
// the infinity 2047483647 when the image holds no true pixel; the double form is its square root.
//
// The squared map is separable: a row phase gives every pixel the squared distance to the
// nearest true pixel of its own row, then a column phase takes, along every column, the lower
// envelope of the parabolas (q - p)^2 + row(p) (`detail::SqrDistanceLine`). Each phase runs on
// the task pool, the rows cut into bands of whole rows, the columns into bands of whole columns;
// the column phase starts when every row task has finished. Arithmetic is exact in 64 bits at
// any size; a distance that would reach the infinity holds the infinity.
//
// Refusals, in this order: a region that is not a box ("QelSqrEuclideanDistMap: To add a frame
// to a non rectagular image is not implemented"); a raster with more than one plane or frame
// ("QelEuclidean2DistMap: it only allows bidimensional images"); more than one channel
// ("QelEuclidean2DistMap: it don't allow multichannel images"). An empty region gives an empty
// map.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "imaging/core/task_pattern.h"

// The row phase over whole rows of the result.
class CTaskRowDist : public QelTask {
public:
    // Each row is measured on its own.
    static constexpr bool RowBandsIndependent = true;
    const QelImage<QelBool>* in = nullptr;
    QelImage<QelLong>* result = nullptr;
    void Execute() override;
};

// The column phase over whole columns of the result.
class CTaskColumnDist : public QelTask {
public:
    // Only ever cut into whole columns (or planes), each column transformed on its own: how
    // the columns are grouped into parts, or all of them run as one, does not show.
    static constexpr bool CutIndependent = true;
    QelImage<QelLong>* result = nullptr;
    // This task's buffers, made once for the batch: the transform's (SqrDistanceLine::WorkSize
    // of the height) and the band's lines (BandColumns of the height).
    std::int64_t* envelope = nullptr;
    QelLong* lines = nullptr;
    void Execute() override;
};

// One channel of long on the input's region, raster exactly the region's box.
QelImage<QelLong> QelSqrEuclideanDistMap(const QelImage<QelBool>& in);
// The square root of the above, in double.
QelImage<QelReal> QelEuclideanDistMap(const QelImage<QelBool>& in);

namespace detail {

// The squared distance of pixels that no true pixel reaches.
inline constexpr QelLong SqrEuclideanInfinity = 2047483647;

// The one-dimensional squared distance transform of lines of values f: out[q] is the smallest
// (q - p)^2 + f[p] over the positions p whose f[p] is below the infinity, or the infinity when
// there is none or the smallest is not below it. Linear in the line's length (each position
// enters and leaves the envelope at most once); the parabolas' crossings are compared as exact
// fractions, so nothing is rounded. The working arrays are made once for lines up to n long.
class SqrDistanceLine {
public:
    explicit SqrDistanceLine(std::ptrdiff_t n) : m_Own(static_cast<std::size_t>(WorkSize(n))) {
        Point(m_Own.data(), n);
    }
    // Over WorkSize(n) elements of the caller's, which outlive it.
    SqrDistanceLine(std::int64_t* work, std::ptrdiff_t n) { Point(work, n); }
    SqrDistanceLine(const SqrDistanceLine&) = delete;
    SqrDistanceLine& operator=(const SqrDistanceLine&) = delete;
    static std::ptrdiff_t WorkSize(std::ptrdiff_t n) { return 4 * n; }
    // f and out may be the same array.
    void Transform(const QelLong* f, QelLong* out, std::ptrdiff_t n);

private:
    void Point(std::int64_t* work, std::ptrdiff_t n) {
        m_V = work, m_G = work + n, m_N = work + 2 * n, m_D = work + 3 * n;
    }
    std::vector<std::int64_t> m_Own;
    std::int64_t* m_V = nullptr;  // the envelope's parabolas: their positions
    std::int64_t* m_G = nullptr;  // p^2 + f[p]
    std::int64_t* m_N = nullptr;  // where each begins to lead: m_N[k] / m_D[k]
    std::int64_t* m_D = nullptr;
};

}  // namespace detail
