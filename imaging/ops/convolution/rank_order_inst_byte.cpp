// The rank-order and median filters of unsigned char images.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "imaging/ops/convolution/rank_order_impl.h"

namespace {

// The constant-time running selection over a full box of C x R bytes (Perreault and Hebert):
// a 256-bin histogram of every window column, with a 16-bin coarse level (the counts of each
// 16 values), moved down a row at a time by one pixel in and one out; along a row the window's
// coarse histogram takes the entering column and drops the leaving one, and the fine bins of a
// coarse bin are brought up to date only when the selection reaches into it (from the columns
// passed since they were last, or summed afresh). The work per pixel does not grow with the
// box. Counts are 16-bit: C x R is at most 65535.
class ColumnHistograms {
public:
    explicit ColumnHistograms(const detail::FullBox& box) : m_Box(box) {}

    // Rank k at every pixel of a band of rows: runs of n pixels, row j's output at out[j] and
    // its input (the pixel at the run's first output position) at in[j], each input row one
    // line below the one before.
    void Band(unsigned char* const* out, const unsigned char* const* in, std::ptrdiff_t rows,
              std::ptrdiff_t n, int k) {
        for (std::ptrdiff_t x0 = 0; x0 < n; x0 += Stripe) {
            const std::ptrdiff_t m = std::min(Stripe, n - x0);
            Start(in[0] + m_Box.first + x0, m + m_Box.cols - 1);
            Row(out[0] + x0, m, k);
            for (std::ptrdiff_t j = 1; j < rows; ++j) {
                Slide(in[j - 1] + m_Box.first + x0, m + m_Box.cols - 1);
                Row(out[j] + x0, m, k);
            }
        }
    }

private:
    // Output pixels per stripe: the stripe's histograms stay in the second-level cache.
    static constexpr std::ptrdiff_t Stripe = 256;

    using Count = std::uint16_t;
    struct Column {
        Count coarse[16];
        Count fine[256];
    };

    // The histograms of the columns [0, count) of the window whose top-left pixel is at p.
    void Start(const unsigned char* p, std::ptrdiff_t count) {
        m_Columns.assign(count, Column{});
        for (int r = 0; r < m_Box.rows; ++r) {
            const unsigned char* q = p + r * m_Box.line;
            for (std::ptrdiff_t i = 0; i < count; ++i) {
                ++m_Columns[i].coarse[q[i] >> 4];
                ++m_Columns[i].fine[q[i]];
            }
        }
    }
    // One row down: the window's top row (at p, before the move) leaves, the row below its
    // bottom enters.
    void Slide(const unsigned char* p, std::ptrdiff_t count) {
        const unsigned char* enter = p + m_Box.rows * m_Box.line;
        Column* c = m_Columns.data();
        for (std::ptrdiff_t i = 0; i < count; ++i) {
            --c[i].coarse[p[i] >> 4];
            --c[i].fine[p[i]];
            ++c[i].coarse[enter[i] >> 4];
            ++c[i].fine[enter[i]];
        }
    }
    // Rank k at m pixels of one row from the column histograms.
    void Row(unsigned char* out, std::ptrdiff_t m, int k) {
        const int cols = m_Box.cols;
        const Column* c = m_Columns.data();
        Count coarse[16] = {}, fine[256];
        // Fine bins of coarse bin b hold the columns [synced[b] - cols, synced[b]).
        std::ptrdiff_t synced[16] = {};
        for (int i = 0; i < cols; ++i)
            for (int b = 0; b < 16; ++b) coarse[b] += c[i].coarse[b];
        for (std::ptrdiff_t x = 0; x < m; ++x) {
            if (x > 0)
                for (int b = 0; b < 16; ++b)
                    coarse[b] += c[x + cols - 1].coarse[b] - c[x - 1].coarse[b];
            int b = 0, below = 0;
            while (below + coarse[b] <= k) below += coarse[b++];
            Count* f = fine + 16 * b;
            if (x >= synced[b]) {
                for (int v = 0; v < 16; ++v) f[v] = 0;
                for (std::ptrdiff_t i = x; i < x + cols; ++i)
                    for (int v = 0; v < 16; ++v) f[v] += c[i].fine[16 * b + v];
            } else {
                for (std::ptrdiff_t i = synced[b]; i < x + cols; ++i)
                    for (int v = 0; v < 16; ++v)
                        f[v] += c[i].fine[16 * b + v] - c[i - cols].fine[16 * b + v];
            }
            synced[b] = x + cols;
            int v = 0;
            while (below + f[v] <= k) below += f[v++];
            out[x] = static_cast<unsigned char>(16 * b + v);
        }
    }

    detail::FullBox m_Box;
    std::vector<Column> m_Columns;
};

// The running selection over every band of adjacent runs of a part.
void ColumnHistogramPart(const QelRoDRef& part, const QelRaster& result, const QelRaster& input,
                         const detail::FullBox& box, int k) {
    ColumnHistograms histograms(box);
    std::vector<unsigned char*> out;
    std::vector<const unsigned char*> in;
    std::ptrdiff_t n = 0;
    const auto flush = [&] {
        if (!out.empty())
            histograms.Band(out.data(), in.data(), static_cast<std::ptrdiff_t>(out.size()), n, k);
        out.clear(), in.clear();
    };
    for (QelGenericSweep2 s(part, result, input); s.GetStart1(); s.Next()) {
        unsigned char* o = static_cast<unsigned char*>(s.GetStart1());
        const unsigned char* p = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t count = QelRunPixels<unsigned char>(o, s.GetEnd1());
        if (in.empty() || count != n || p != in.back() + box.line) flush();
        out.push_back(o), in.push_back(p), n = count;
    }
    flush();
}

}  // namespace

void CTaskRankOrderByte::Execute() {
    if (const detail::Network<QelByte> network(box, k); network)
        return network(GetPart(), result->GetRaster(), input->GetRaster(), box);
    const std::int64_t boxPixels = std::int64_t{box.cols} * box.rows;
    if (box.rows > 1 && boxPixels >= detail::ByteColumnHistogramsFrom && boxPixels <= 65535)
        return ColumnHistogramPart(GetPart(), result->GetRaster(), input->GetRaster(), box, k);
    const std::int64_t* all = window->GetStart();
    const std::int64_t* in = entering->GetStart();
    const std::int64_t* out = leaving->GetStart();
    const std::ptrdiff_t nall = window->GetLength(), nin = entering->GetLength(),
                         nout = leaving->GetLength();
    std::int32_t h[256];
    for (QelGenericSweep2 s(GetPart(), result->GetRaster(), input->GetRaster()); s.GetStart1();
         s.Next()) {
        unsigned char* o = static_cast<unsigned char*>(s.GetStart1());
        const unsigned char* p = static_cast<const unsigned char*>(s.GetStart2());
        const std::ptrdiff_t n = QelRunPixels<unsigned char>(o, s.GetEnd1());
        for (int& c : h) c = 0;
        for (std::ptrdiff_t j = 0; j < nall; ++j) ++h[p[all[j]]];
        int v = 0;
        std::int32_t b = 0;
        while (b + h[v] <= k) b += h[v++];
        o[0] = static_cast<unsigned char>(v);
        for (std::ptrdiff_t i = 1; i < n; ++i) {
            for (std::ptrdiff_t j = 0; j < nout; ++j) {
                const unsigned char x = p[i - 1 + out[j]];
                --h[x];
                b -= x < v;
            }
            for (std::ptrdiff_t j = 0; j < nin; ++j) {
                const unsigned char x = p[i + in[j]];
                ++h[x];
                b += x < v;
            }
            while (b + h[v] <= k) b += h[v++];
            while (b > k) b -= h[--v];
            o[i] = static_cast<unsigned char>(v);
        }
    }
}

QEL_INSTANTIATE_RANK_ORDER(QelByte);
