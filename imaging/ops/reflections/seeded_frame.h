// The frame of the seeded reflections that cut each seed's growth afterwards (`QelSeedReflections9`
// and later): per call, step series indexed by the member count; per seed, a book page of the
// criterion curves and, for a watched label, a copy of the label image taken before the commit
// (members of the growth still negative there); per committed label, a cut record, and at the
// end the record image whose column x holds the fields of label x.
//
// The growth itself runs on the engine of seeded_growth.h: `CutFrame<E>` is a policy base that
// adds the frame's parts to `GrowthPolicy<E>` (frame value 2147483647, queued cells reset at the
// commit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/core/array.h"
#include "imaging/core/image.h"
#include "imaging/ops/reflections/seeded_growth.h"

// The entry of the seed list, the queue and the member list of the rim variants.
struct QelGrowEntry {
    QelLong* labelPixel;
    QelByte* greyPixel;
    QelByte level;  // members: the flood level right after the entry joined
};

// What a committed label kept: its size, the seed's grey value, the flood level at the cut, the
// mean flood level kept and the criterion values at the cut.
struct QelCutRecord {
    QelLong area;
    QelByte seedGrey;
    QelByte cutLevel;
    double meanLevel;
    double interVariance;
    double contrast;
    double normInterVariance;
    double normContrast;
};

namespace detail::seeded_growth {

// The between-class value of a values summing to sa against b values summing to sb (the Otsu
// weight of the two means' difference); 0 when a side is empty.
inline double BetweenClass(double a, double sa, double b, double sb) {
    if (a == 0.0 || b == 0.0) return 0.0;
    const double d = sa / a - sb / b;
    return d * d * a * b / ((a + b) * (a + b));
}

// Refuses a maxSize below 1 ("<name>: maxSize ha de ser mayor que cero"): the cut needs at
// least the seed.
void RequireGrowth(const char* name, int maxSize);

// Room for one seed's members: maxSize, but never more than the pixels there are.
int MemberRoom(const QelImage<QelByte>& img, int maxSize);

// The Sobel norm of channel 0 of img, on img's region, 0.0 on its outermost ring.
QelImage<QelReal> SeedGradient(const QelImage<QelByte>& img);

// SeedGradient of grey framed like the label image lab (0.0 on the frame), so that a label
// cell's offset addresses the same pixel's gradient.
class LabelGradient {
public:
    void Make(const QelImage<QelByte>& grey, const QelImage<QelLong>& lab);
    double At(const QelLong* cell) const { return m_Origin[cell - m_LabOrigin]; }

private:
    QelImage<QelReal> m_Image;
    const QelReal* m_Origin = nullptr;
    const QelLong* m_LabOrigin = nullptr;
};

// Per-call step series: `count` arrays of room + 1 doubles in one counted block, all 0.0, so
// entry 0 of every series is 0.
class StepSeries {
public:
    StepSeries(int count, std::size_t room);
    ~StepSeries();
    StepSeries(const StepSeries&) = delete;
    StepSeries& operator=(const StepSeries&) = delete;

    double* operator[](int series) { return m_Block + std::size_t(series) * m_Stride; }
    const double* operator[](int series) const { return m_Block + std::size_t(series) * m_Stride; }

private:
    double* m_Block;
    std::size_t m_Stride;
};

// A one-channel double image on x 0 .. columns - 1, y 0 .. rows - 1, all 0.0.
QelImage<QelReal> RecordImage(int columns, int rows);
// The cut records as a record image of 8 rows: column x (1 .. count) is record x - 1, column 0
// stays 0.0.
QelImage<QelReal> CutRecordImage(const QelArray<QelCutRecord>& records);

// A one-channel double image on x 1 .. n (y, z, t 0), all 0.0: a per-size curve. CurveData(c)[x]
// is its pixel at x.
QelImage<QelReal> CurveImage(int n);
inline QelReal* CurveData(QelImage<QelReal>& curve) {
    return &curve(1, 0, 0, 0, 0) - 1;
}

// The policy base of the cut variants. watch comes from the variant's debug selection.
template <class E>
struct CutFrame : GrowthPolicy<E> {
    using Flood = SeedFlood<E>;
    static constexpr QelLong Frame = 2147483647;
    static constexpr Commit commit = Commit::Reset;

    QelImage<QelLong> copy;  // the watched growth's label image before its commit

    // Opens the watched seed's page.
    static void OpenPage(Seed<E>& seed, const char* page) {
        if (seed.watched) seed.book.Open(page);
    }
    // The copy before the commit, for a watched label only.
    void CopyBeforeCommit(Flood& f, const Seed<E>& seed) {
        if (seed.watched) copy = QelCopy<QelLong>(f.lab);
    }
    // The growth as it was before the commit: members with one queued neighbour (-3) green,
    // members without one (-2) yellow, over base.
    QelImage<QelByte> GrowthView(const QelImage<QelByte>& base) const {
        return StateView(base, copy, -3, -2);
    }
};

}  // namespace detail::seeded_growth
