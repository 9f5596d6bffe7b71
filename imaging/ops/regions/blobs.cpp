/*
 * Finds the connected components of a bool image and summarises each one as a QelBlob record while
 * flooding, without a label image. Blobs first copies the image into a byte work image surrounded
 * by a background frame. It then turns the connectivity image into raster offsets and scans the
 * work image, and each unreached pixel it meets starts a new blob that Flood grows with a work
 * stack. QelBlob derives its gravity centre, centred moments and angle from the stored sums on
 * first request, and flag bits cache each result. The script entry points hand out blob addresses
 * with one counted reference each, and the destructor drops that reference.
 */
#include "imaging/ops/regions/blobs.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "imaging/core/displacement.h"
#include "imaging/core/sweep.h"
#include "imaging/ops/regions/region_sweep.h"
#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/memory.h"

namespace {

using U = std::uint32_t;

// A pixel still to visit: its address in the work image and its coordinates (z, t always 0).
struct BlobEntry {
    unsigned char* pixel;
    std::int32_t x, y, z, t;
};

struct Neighbour {
    std::int64_t offset;
    std::int32_t dx, dy;
};

// Work image values.
constexpr unsigned char Background = 0, Unreached = 1, Reached = 2;

QelBasePoint<int> XY(const QelBasePoint<int>& p) {
    return {p.x, p.y, 0, 0};
}
QelBasePoint<double> XY(const QelBasePoint<double>& p) {
    return {p.x, p.y, 0, 0};
}

}  // namespace

// Fills blobs while flooding; a friend of QelBlob.
struct BlobBuilder {
    using Allocator = void* (*)(std::size_t);

    // Every component's blob, from records the allocator gives.
    static std::vector<KvRCPointer<QelBlob>> Blobs(const QelImage<QelBool>& image,
                                                   const QelImage<QelBool>& connectivity,
                                                   Allocator allocate) {
        // The check runs before the empty-region return, so a bad connectivity is refused even for
        // an empty image.
        detail::CheckConnectivity(connectivity, "QelImageBlobs");
        std::vector<KvRCPointer<QelBlob>> blobs;
        const QelRoDRef& region = image.GetRoD();
        if (region.EmptyP()) return blobs;

        // The frame holds background, so no neighbour offset needs a bounds test.
        const QelRect margins = detail::ConnectivityMargins(connectivity);
        // Its pixels start undefined. The frame below and the sweep after it write every pixel
        // that a flood can read.
        QelImage<QelByte> work(region, margins, image.GetCSz(), QelUndefinedPixels<QelByte>());
        region.RoD().DrawOutFrame(work, margins, QelByte{Background});
        for (QelGenericSweep2 s(region, work.GetRaster(), image.GetRaster()); s.GetStart1();
             s.Next()) {
            auto* w = static_cast<unsigned char*>(s.GetStart1());
            const auto* in = static_cast<const unsigned char*>(s.GetStart2());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(w, s.GetEnd1());
            // Each true input pixel becomes Unreached and each false one Background. Flooding only
            // starts from, and only spreads into, Unreached pixels.
            for (std::ptrdiff_t k = 0; k < n; ++k) w[k] = in[k] ? Unreached : Background;
        }

        QelDisplacementVectorArray vectors;
        // The offsets are measured in the work raster's own strides, so p + offset lands directly
        // on the neighbour pixel.
        vectors.FromNonZeroPixels(work.GetRaster(), connectivity);
        std::vector<Neighbour> neighbours;
        for (const QelDisplacementVector* v = vectors.GetStart(); v != vectors.GetEnd(); ++v)
            neighbours.push_back({v->offset, v->x, v->y});

        QelWorkStack<BlobEntry> stack(10000);
        QelWorkGuard guard(stack);
        for (QelGenericSweepCoords1 s(region, work.GetRaster()); s.GetStart1(); s.Next()) {
            auto* w = static_cast<unsigned char*>(s.GetStart1());
            const std::ptrdiff_t n = QelRunPixels<unsigned char>(w, s.GetEnd1());
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                // Pixels already claimed by an earlier flood are Reached, so each component yields
                // exactly one blob.
                if (w[k] != Unreached) continue;
                // The record is built in the given allocator's memory, with a count of 0 and flags
                // of 0. The KvRCPointer takes hold of it from here.
                KvRCPointer<QelBlob> blob(new (allocate(sizeof(QelBlob))) QelBlob());
                blobs.push_back(blob);
                Flood(*blob, neighbours, stack, w + k,
                      {s.GetX() + int(k), s.GetY(), s.GetZ(), s.GetT()});
            }
        }
        return blobs;
    }

    static void Flood(QelBlob& blob, const std::vector<Neighbour>& neighbours,
                      QelWorkStack<BlobEntry>& stack, unsigned char* first,
                      const QelBasePoint<int>& at) {
        const Neighbour* const nb = neighbours.data();
        const Neighbour* const nbEnd = nb + neighbours.size();
        // Sums in unsigned 32-bit arithmetic: they wrap as the blob's fields are defined to.
        U area = 0, frontier = 0;
        // These start values make the first frontier pixel replace them. If no pixel of a blob
        // touches the background, the bounding box keeps them.
        int minX = 2147483647, minY = 2147483647, minZ = 0, minT = 0;
        int maxX = -2147483647, maxY = -2147483647, maxZ = 0, maxT = 0;
        U sx = 0, sy = 0, sz = 0, st = 0, sxx = 0, syy = 0, szz = 0, stt = 0, sxy = 0;

        unsigned char* p = first;
        int x = at.x, y = at.y, z = at.z, t = at.t;
        *p = Reached;
        for (;;) {
            bool edge = false;
            for (const Neighbour* d = nb; d != nbEnd; ++d) {
                unsigned char* q = p + d->offset;
                if (*q == Unreached) {
                    *q = Reached;
                    stack.Push({q, x + d->dx, y + d->dy, 0, 0});
                } else if (*q == Background) {
                    edge = true;
                }
            }
            // Only frontier pixels update the bounding box. The sums below take in every pixel.
            if (edge) {
                ++frontier;
                if (x < minX) minX = x;
                if (y < minY) minY = y;
                if (z < minZ) minZ = z;
                if (t < minT) minT = t;
                if (x > maxX) maxX = x;
                if (y > maxY) maxY = y;
                if (z > maxZ) maxZ = z;
                if (t > maxT) maxT = t;
            } else {
                // Interior pixels are counted apart from frontier pixels. Their total becomes the
                // area in the blob record.
                ++area;
            }
            const U ux = U(x), uy = U(y), uz = U(z), ut = U(t);
            sx += ux, sy += uy, sz += uz, st += ut;
            // For example, a pixel at (3, 2) adds 3 to sx, 9 to sxx and 6 to sxy.
            sxx += ux * ux, syy += uy * uy, szz += uz * uz, stt += ut * ut;
            sxy += ux * uy;
            // The stack is popped last-in first-out, so the flood goes depth first. It ends when
            // no pushed pixel is left.
            if (stack.EmptyP()) break;
            const BlobEntry e = stack.Pop();
            p = e.pixel, x = e.x, y = e.y, z = 0, t = 0;
        }

        using detail::Wrapped;
        blob.m_Area = Wrapped(area + frontier);
        blob.m_Frontier = Wrapped(frontier);
        blob.m_BlobPoint = {at.x, at.y, 0, 0};
        blob.m_Min = {minX, minY, minZ, minT};
        blob.m_Max = {maxX, maxY, maxZ, maxT};
        blob.m_Sum1 = {Wrapped(sx), Wrapped(sy), Wrapped(sz), Wrapped(st)};
        blob.m_Sum2 = {Wrapped(sxx), Wrapped(syy), Wrapped(szz), Wrapped(stt)};
        blob.m_SumXY = Wrapped(sxy);
    }
};

// The count is set to 0 by the delegated constructor, and the assignment does not copy it.
QelBlob::QelBlob(const QelBlob& other) : QelBlob() {
    *this = other;
    // The whole of every point, where assignment keeps x and y only.
    m_BlobPoint = other.m_BlobPoint;
    m_Min = other.m_Min;
    m_Max = other.m_Max;
    m_Sum1 = other.m_Sum1;
    m_Sum2 = other.m_Sum2;
    m_Gravity = other.m_Gravity;
    m_CenteredMoment2 = other.m_CenteredMoment2;
}

QelBlob& QelBlob::operator=(const QelBlob& other) {
    m_Flags = other.m_Flags;
    m_Area = other.m_Area;
    m_Frontier = other.m_Frontier;
    m_SumXY = other.m_SumXY;
    m_CenteredXY = other.m_CenteredXY;
    m_Angle = other.m_Angle;
    // XY keeps x and y and sets z and t to 0.
    m_BlobPoint = XY(other.m_BlobPoint);
    m_Min = XY(other.m_Min);
    m_Max = XY(other.m_Max);
    m_Sum1 = XY(other.m_Sum1);
    m_Sum2 = XY(other.m_Sum2);
    m_Gravity = XY(other.m_Gravity);
    m_CenteredMoment2 = XY(other.m_CenteredMoment2);
    return *this;
}

const QelBasePoint<double>& QelBlob::GetGravityCenter() {
    if (!(m_Flags & GravityValid)) {
        const double n = m_Area;
        // For example, pixels with x of 1, 2 and 3 give a Sum1.x of 6 and an area of 3, so the
        // centre's x is 2.
        m_Gravity = {m_Sum1.x / n, m_Sum1.y / n, m_Sum1.z / n, m_Sum1.t / n};
        m_Flags |= GravityValid;
    }
    return m_Gravity;
}

const QelBasePoint<double>& QelBlob::GetCenteredMoment2() {
    if (!(m_Flags & MomentsValid)) {
        const QelBasePoint<double>& g = GetGravityCenter();
        const double n = m_Area;
        auto centred = [n](int saa, int sa, double ga) {
            // This equals the sum of (a - ga)². For x of 1, 2 and 3 it is 14 - 2·6·2 + 4·3 = 2.
            return (double(saa) - 2 * double(sa) * ga) + ga * ga * n;
        };
        m_CenteredMoment2 = {centred(m_Sum2.x, m_Sum1.x, g.x), centred(m_Sum2.y, m_Sum1.y, g.y),
                             centred(m_Sum2.z, m_Sum1.z, g.z), centred(m_Sum2.t, m_Sum1.t, g.t)};
        m_Flags |= MomentsValid;
    }
    return m_CenteredMoment2;
}

double QelBlob::AngleDistance(double angle) const {
    const double mxx = m_CenteredMoment2.x, myy = m_CenteredMoment2.y;
    // This reads m_CenteredMoment2 and m_CenteredXY as cached, so it is only meaningful after
    // GetAngleXY has filled them.
    return (mxx + myy) - std::cos(2 * angle) * (mxx - myy) - std::sin(2 * angle) * m_CenteredXY;
}

double QelBlob::GetAngleXY() {
    if (!(m_Flags & AngleValid)) {
        // This call also validates m_Gravity, which is read directly on the next line.
        const QelBasePoint<double>& m = GetCenteredMoment2();
        const QelBasePoint<double>& g = m_Gravity;
        const double n = m_Area;
        m_CenteredXY =
            ((double(m_SumXY) - double(m_Sum1.x) * g.y) - double(m_Sum1.y) * g.x) + g.x * g.y * n;
        // atan of an infinite quotient is +-pi/2, giving +-pi/4; 0/0 gives NaN, which stays.
        const double theta0 = 0.5 * std::atan(2 * m_CenteredXY / (m.x - m.y));
        const double theta1 = theta0 + 3.14159265358979323846 / 2;
        m_Angle = theta0;
        // For a horizontal run with m.x = 2, m.y = 0 and xy = 0, theta0 is 0 with a distance of 0
        // and theta1 has 4, so the angle stays 0.
        if (AngleDistance(theta0) > AngleDistance(theta1)) m_Angle = theta1;
        m_Flags |= AngleValid;
    }
    return m_Angle;
}

std::vector<KvRCPointer<QelBlob>> QelImageBlobs(const QelImage<QelBool>& image,
                                                const QelImage<QelBool>& connectivity) {
    // These blobs come from the ordinary allocator.
    return BlobBuilder::Blobs(image, connectivity, KvMAlloc);
}

std::uint32_t* QelMorvelImageBlobs(const QelImage<QelBool>& image,
                                   const QelImage<QelBool>& connectivity) {
    // Scripts keep 32-bit addresses: blobs and array come from the low arena.
    std::vector<KvRCPointer<QelBlob>> blobs = BlobBuilder::Blobs(image, connectivity, KvLowMAlloc);
    auto* array =
        static_cast<std::uint32_t*>(KvLowMAlloc((blobs.size() + 1) * sizeof(std::uint32_t)));
    std::size_t i = 0;
    for (const KvRCPointer<QelBlob>& blob : blobs) {
        // The extra reference outlives the vector, which drops its own reference on return,
        // leaving each blob with a count of 1 that belongs to the caller.
        ++KvRCPointer<QelBlob>::Count(blob.Get());
        // The address is cut to 32 bits. It stays whole only because the blob came from the low
        // arena.
        array[i++] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(blob.Get()));
    }
    array[i] = 0;
    return array;
}

extern "C" void QelMorvelBlobDestructor(QelBlob* blob) {
    if (!blob) return;
    // A null blob is ignored. The last reference destroys the record and returns its memory with
    // KvFree.
    if (--KvRCPointer<QelBlob>::Count(blob) == 0) {
        blob->~QelBlob();
        KvFree(blob);
    }
}
