// A row step then a column step of a separable filter over one plane of one channel, without an
// image between them: the row step's rows are computed once each into a ring of as many rows
// as the column step spans, and each output row sums its ring rows. Each output pixel gets the
// terms of the two steps in their list orders (the row list's, then the column's), so the
// values are those of the two convolutions run one after the other.
//
// The row list holds offsets in the input's raster and weights, as `CTaskConv` reads them; the
// column step is given as (row displacement d, weight) pairs: output row y adds weight × ring
// row y + d, in the pairs' order. The input is read as its stored pixel (any pixel type the
// convolution tasks take) and converted per term, which gives the same values as converting
// the image first.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/displacement.h"
#include "imaging/core/image.h"
#include "imaging/ops/convolution/shared_conv_rows.h"
#include "services/platform/cpu.h"

namespace detail {

template <class O, class I>
class RowColumnRing {
public:
    // Output columns bx..ex (inclusive); column pairs in sum order.
    RowColumnRing(const QelImage<I>& input, const QelDisplacementValueArray<O>& rowList,
                  std::vector<std::pair<int, O>> column, int bx, int ex)
        : m_In(input.GetRaster()),
          m_RowEntries(rowList.GetStart()),
          m_RowCount(rowList.GetLength()),
          m_Column(std::move(column)),
          m_Bx(bx),
          m_W(static_cast<std::ptrdiff_t>(ex) - bx + 1) {
        m_DMin = m_DMax = 0;
        if (!m_Column.empty()) {
            m_DMin = m_DMax = m_Column.front().first;
            for (const auto& [d, w] : m_Column)
                m_DMin = std::min(m_DMin, d), m_DMax = std::max(m_DMax, d);
        }
        m_Rows = m_DMax - m_DMin + 1;
        m_Ring.resize(static_cast<std::size_t>(m_Rows) * static_cast<std::size_t>(m_W));
        m_Entries.resize(m_Column.size());
    }

    std::ptrdiff_t Width() const { return m_W; }

    // A new plane whose first output row is firstY.
    void Start(int c, int z, int t, int firstY) {
        m_C = c, m_Z = z, m_T = t;
        m_Lowest = m_Done = firstY + m_DMin;
    }

    // Output row y (rows in increasing order after Start) into out. With wider vectors each run
    // takes the convolution rows' wide form (shared_conv_rows.h): each lane keeps its pixel's
    // terms and order, so the values are equal.
    void Row(int y, O* out) {
        if (detail::VectorBuildP(detail::VectorBuild::Wide))
            RowBody<true>(y, out);
        else
            RowBody<false>(y, out);
    }

private:
    template <bool Wide, class S>
    static void Run(O* out, const S* in, std::ptrdiff_t n, const QelDisplacementValue<O>* entries,
                    std::ptrdiff_t count) {
        if constexpr (Wide)
            ConvRunWide<O, S, false>(out, in, n, entries, count);
        else
            ConvRun<O, S, false>(out, in, n, entries, count);
    }

    template <bool Wide>
    void RowBody(int y, O* out) {
        using S = QelStoredPixel<I>;
        for (const int highest = y + m_DMax; m_Done <= highest; ++m_Done)
            Run<Wide>(Slot(m_Done),
                      static_cast<const S*>(m_In.PixelAddress(m_Bx, m_Done, m_Z, m_T, m_C)), m_W,
                      m_RowEntries, m_RowCount);
        for (std::size_t k = 0; k < m_Column.size(); ++k)
            m_Entries[k] = {Slot(y + m_Column[k].first) - m_Ring.data(), m_Column[k].second};
        Run<Wide>(out, m_Ring.data(), m_W, m_Entries.data(),
                  static_cast<std::ptrdiff_t>(m_Entries.size()));
    }

    O* Slot(int row) {
        return m_Ring.data() + static_cast<std::ptrdiff_t>(row - m_Lowest) % m_Rows * m_W;
    }

    const QelRaster& m_In;
    const QelDisplacementValue<O>* m_RowEntries;
    std::ptrdiff_t m_RowCount;
    std::vector<std::pair<int, O>> m_Column;
    int m_Bx;
    std::ptrdiff_t m_W;
    int m_DMin, m_DMax, m_Rows;
    std::vector<O> m_Ring;
    std::vector<QelDisplacementValue<O>> m_Entries;
    int m_C = 0, m_Z = 0, m_T = 0, m_Lowest = 0, m_Done = 0;
};

}  // namespace detail
