// The label images' look-ups: renumbering, the range of positive labels and the pseudo-colours.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/pointwise/lut.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/stats/extrema.h"
#include "imaging/ops/stats/value_count.h"
#include "services/kernel/exception.h"

namespace {

using Rgb = std::array<QelByte, 3>;
constexpr std::size_t Colours = 10002;

// A bijection of the 24-bit numbers (odd multiplications and right xor-shifts, each one-to-one),
// so distinct inputs give distinct, well scattered colours.
constexpr std::uint32_t Scatter(std::uint32_t x) {
    x = (x * 0x2C1B3Du) & 0xFFFFFFu;
    x ^= x >> 12;
    x = (x * 0x297A2Du) & 0xFFFFFFu;
    x ^= x >> 11;
    return x;
}

constexpr Rgb FromNumber(std::uint32_t x) {
    return {QelByte(x >> 16), QelByte(x >> 8), QelByte(x)};
}

// Three fixed first entries, black last, and scattered numbers in between.
constexpr std::array<Rgb, Colours> MakeColourTable() {
    std::array<Rgb, Colours> table{};
    table[0] = {181, 201, 148};
    table[1] = {65, 205, 5};
    table[2] = {9, 104, 3};
    for (std::size_t i = 3; i + 1 < Colours; ++i) table[i] = FromNumber(Scatter(std::uint32_t(i)));
    table[Colours - 1] = {0, 0, 0};
    return table;
}

constexpr std::array<Rgb, Colours> ColourTable = MakeColourTable();

// The scattered entries are distinct among themselves; none may repeat a fixed one.
constexpr bool FixedEntriesUnique() {
    for (std::size_t i = 3; i + 1 < Colours; ++i)
        for (std::size_t f : {std::size_t{0}, std::size_t{1}, std::size_t{2}, Colours - 1})
            if (ColourTable[i] == ColourTable[f]) return false;
    return true;
}
static_assert(FixedEntriesUnique());

void CheckOneChannel(const char* name, const QelImage<QelLong>& labels) {
    if (labels.GetCSz() != 1)
        throw KvException("%s: It only accepts label images with one channel (%d)", name,
                          labels.GetCSz());
}

// Entries lo..hi of a one-row table over x = lo..hi, contiguous.
template <class T>
T* TableRow(const QelImage<T>& table, QelLong lo, int c) {
    return &table(lo, 0, 0, 0, c);
}

}  // namespace

QelImage<QelLong> QelRelabel(const QelImage<QelLong>& labels) {
    CheckOneChannel("QelRelabel", labels);
    const QelImage<QelLong> counts = QelPixelValueCnt<QelLong>(labels);
    const QelLong lo = counts.GetRoD().BeginX(), hi = counts.GetRoD().EndX();
    QelImage<QelLong> table(counts.GetRoD(), 1, QelLong{0});
    const QelLong* count = TableRow(counts, lo, 0);
    QelLong* entry = TableRow(table, lo, 0);
    // Offsets from lo, in 64 bits: the range may span every 32-bit value.
    const std::int64_t n = std::int64_t(hi) - lo + 1;
    std::int64_t i = 0;
    for (; i < n && lo + i <= 0; ++i) entry[i] = QelLong(lo + i);
    QelLong next = 1;
    for (; i < n; ++i)
        if (count[i] != 0) entry[i] = next++;
    return QelLut<QelLong, QelLong>(labels, table, 0);
}

void QelLabelInterval(const QelImage<QelLong>& labels, QelLong& smallest, QelLong& largest) {
    QelLong lo = INT32_MAX, hi = 0;
    std::mutex fold;
    const auto body = [&](const QelRoDRef& part) {
        QelLong partLo = INT32_MAX, partHi = 0;
        for (QelGenericSweep1 s(part, labels.GetRaster()); s.GetStart1(); s.Next()) {
            const auto* l = static_cast<const QelLong*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<QelLong>(l, s.GetEnd1());
            // Without branches, so that it runs in vectors: 0 and below raise nothing (the
            // largest starts at 0) and lower nothing.
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                partHi = std::max(partHi, l[k]);
                partLo = std::min(partLo, l[k] > 0 ? l[k] : QelLong{INT32_MAX});
            }
        }
        const std::lock_guard lock(fold);
        lo = std::min(lo, partLo);
        hi = std::max(hi, partHi);
    };
    // The least and the greatest are exact whatever the cut: on the calling thread, one sweep.
    if (!labels.GetRoD().EmptyP()) QelRunCutIndependentParts(labels.GetRoD(), body);
    if (hi == 0) lo = 1;
    smallest = lo;
    largest = hi;
}

QelImage<QelByte> QelLabelColor(const QelImage<QelLong>& labels) {
    CheckOneChannel("QelLabelColor", labels);
    const QelLong hi = QelMax(labels);
    const QelLong lo = QelMin(labels);
    const QelImage<QelByte> table(QelRect{lo, 0, 0, 0, hi, 0, 0, 0}, 3,
                                  QelUndefinedPixels<QelByte>());
    QelByte* channel[3] = {TableRow(table, lo, 0), TableRow(table, lo, 1), TableRow(table, lo, 2)};
    const std::int64_t n = std::int64_t(hi) - lo + 1;
    std::size_t colour = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c) channel[c][i] = ColourTable[colour][c];
        if (++colour == Colours) colour = 0;
    }
    // The background is black.
    if (lo < 1 && hi >= 0)
        for (int c = 0; c < 3; ++c) table(0, 0, 0, 0, c) = 0;
    return QelLut<QelByte, QelLong>(labels, table, 0);
}
