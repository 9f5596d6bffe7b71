/*
 * Builds the parts shared by the cut variants: the maxSize check, the per-seed member room, a
 * Sobel gradient read through label-cell offsets, zero-filled step series, and the images for cut
 * records and per-size curves. LabelGradient::Make keeps a pointer into the label image, so At is
 * only meaningful while that image's pixels live. StepSeries owns one allocated block and frees it
 * on destruction.
 */
#include "imaging/ops/reflections/seeded_frame.h"

#include <algorithm>
#include <cstring>

#include "imaging/ops/gaussian/gradient.h"
#include "imaging/ops/geometry/frame.h"
#include "imaging/ops/pointwise/byte_norm.h"
#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

namespace detail::seeded_growth {

void RequireGrowth(const char* name, int maxSize) {
    if (maxSize < 1) throw KvException("%s: maxSize ha de ser mayor que cero", name);
}

// The comparison is done in 64 bits so a large pixel count is not truncated: maxSize 1000 on a 20
// x 20 region gives 400.
int MemberRoom(const QelImage<QelByte>& img, int maxSize) {
    return int(std::min<std::int64_t>(maxSize, img.GetRoD().NPixels()));
}

QelImage<QelReal> SeedGradient(const QelImage<QelByte>& img) {
    const QelImage<QelByte> grey = GreyChannel0(img);
    const QelImage<QelLong> sobel = QelSobel<QelLong, QelByte>(grey);
    // Too narrow for the 3 x 3 mask: every pixel lies on the outer ring.
    if (sobel.GetRoD().EmptyP()) return QelImage<QelReal>(grey.GetRoD(), 1, 0.0);
    // Sobel leaves out the outer ring; framing its norm by one pixel in x and y, filled with 0.0,
    // restores img's region.
    return QelAddFrame<QelReal>(QelNorm<QelLong>(sobel), QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 0.0);
}

void LabelGradient::Make(const QelImage<QelByte>& grey, const QelImage<QelLong>& lab) {
    const QelRoDRef& rod = grey.GetRoD();
    // This gives the same one-pixel frame in x and y as the label image, so one offset serves
    // both; the frame, and everything when the region is empty, stays 0.0.
    m_Image = QelImage<QelReal>(rod, QelRect{1, 1, 0, 0, 1, 1, 0, 0}, 1, 0.0);
    if (rod.EmptyP()) return;
    const QelImage<QelReal> norm = SeedGradient(grey);
    if (!norm.GetRoD().EmptyP()) m_Image.SetPixels(norm);
    const int x = rod.BeginX(), y = rod.BeginY(), z = rod.BeginZ(), t = rod.BeginT();
    m_Origin = &m_Image(x, y, z, t, 0);
    // At relies on lab's raster matching m_Image's, so that a label cell minus this origin is the
    // gradient pixel's offset.
    m_LabOrigin = &lab(x, y, z, t, 0);
}

StepSeries::StepSeries(int count, std::size_t room) : m_Stride(room + 1) {
    // With count 3 and room 10, the stride is 11 and the block holds 33 doubles; series 2 starts
    // at 22 and runs to index 10.
    const std::size_t n = std::size_t(count) * m_Stride;
    m_Block = static_cast<double*>(KvMAlloc(n * sizeof(double)));
    std::fill(m_Block, m_Block + n, 0.0);
}

StepSeries::~StepSeries() {
    KvFree(m_Block);
}

QelImage<QelReal> RecordImage(int columns, int rows) {
    return QelImage<QelReal>(QelRect{0, 0, 0, 0, columns - 1, rows - 1, 0, 0}, 1, 0.0);
}

QelImage<QelReal> CutRecordImage(const QelArray<QelCutRecord>& records) {
    const int count = int(records.GetLength());
    // Column 0 stays 0.0 so that label x sits in column x; there is one row per field, in the
    // order of the fields array below.
    QelImage<QelReal> out = RecordImage(count + 1, 8);
    for (int x = 1; x <= count; ++x) {
        const QelCutRecord& r = records.GetStart()[x - 1];
        const double fields[8] = {double(r.area),      double(r.seedGrey), double(r.cutLevel),
                                  r.meanLevel,         r.interVariance,    r.contrast,
                                  r.normInterVariance, r.normContrast};
        for (int y = 0; y < 8; ++y) out(x, y, 0, 0, 0) = fields[y];
    }
    return out;
}

QelImage<QelReal> CurveImage(int n) {
    return QelImage<QelReal>(QelRect{1, 0, 0, 0, n, 0, 0, 0}, 1, 0.0);
}

}  // namespace detail::seeded_growth
