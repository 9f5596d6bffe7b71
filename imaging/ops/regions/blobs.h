// Blobs: the summary of each connected component of a bool image under a connectivity image,
// gathered while flooding it (no label image): its pixel count, how many of its pixels touch the
// background, its first pixel, its bounding box and its first- and second-order coordinate sums,
// from which the gravity centre, the centred second moments and the major axis's angle are
// derived on demand and cached. Blobs measure in the x-y plane.
//
// A blob is a plain record from the counted allocator, shared by reference count (the first
// field) through `KvRCPointer<QelBlob>`; scripts hold blobs by address and drop them with
// `QelMorvelBlobDestructor`.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/core/image.h"
#include "services/kernel/rc_pointer.h"

class QelBlob {
public:
    // Count and flags 0, everything else undefined.
    QelBlob() : m_RefCount(0), m_Flags(0) {}
    // Every field but the count: the copy is a new record that nobody holds yet.
    QelBlob(const QelBlob& other);
    QelBlob(QelBlob&& other) : QelBlob(static_cast<const QelBlob&>(other)) {}
    // Keeps the target's count (its holders stay its holders); copies the flags, area,
    // frontier, xy sum, centred xy moment and angle, and of every point member x and y, with z
    // and t set to 0.
    QelBlob& operator=(const QelBlob& other);
    QelBlob& operator=(QelBlob&& other) { return *this = static_cast<const QelBlob&>(other); }

    int GetArea() const { return m_Area; }
    int GetFrontier() const { return m_Frontier; }
    int GetMomentXY() const { return m_SumXY; }
    QelBasePoint<int> GetBlobPoint() const { return m_BlobPoint; }
    QelBasePoint<int> GetMinCoords() const { return m_Min; }
    QelBasePoint<int> GetMaxCoords() const { return m_Max; }
    // Sums of x, y, z, t and of their squares over every pixel (32 bits, wrapping).
    QelBasePoint<int> GetMoment1() const { return m_Sum1; }
    QelBasePoint<int> GetMoment2() const { return m_Sum2; }

    // The sums divided by the area.
    const QelBasePoint<double>& GetGravityCenter();
    // Per axis a: (Saa - 2 Sa ga) + ga² N.
    const QelBasePoint<double>& GetCenteredMoment2();
    // The major axis (least second moment) in radians from the x axis towards y, in
    // [-pi/4, 3pi/4]; NaN for a blob without extent (one pixel).
    double GetAngleXY();

    std::int32_t GetRefCount() const { return m_RefCount; }

private:
    friend struct BlobBuilder;
    // What the angle search compares for a candidate angle; reads the cached moments.
    double AngleDistance(double angle) const;

    enum : std::uint32_t { GravityValid = 1, MomentsValid = 2, AngleValid = 4 };

    std::int32_t m_RefCount;  // first field: KvRCPointer's count
    std::uint32_t m_Flags;
    std::int32_t m_Area;
    std::int32_t m_Frontier;
    QelBasePoint<int> m_BlobPoint;
    QelBasePoint<int> m_Min;
    QelBasePoint<int> m_Max;
    QelBasePoint<int> m_Sum1;
    QelBasePoint<int> m_Sum2;
    std::int32_t m_SumXY;
    QelBasePoint<double> m_Gravity;
    QelBasePoint<double> m_CenteredMoment2;
    double m_CenteredXY;
    double m_Angle;
};

// One blob per component of the image's true pixels, in the scan order of their first pixels.
// Refuses a connectivity with more than one channel or whose region lacks the origin:
// "QelImageBlobs: Dimensions of the connectivity image are not allowed".
std::vector<KvRCPointer<QelBlob>> QelImageBlobs(const QelImage<QelBool>& image,
                                                const QelImage<QelBool>& connectivity);

// The same blobs for scripts: an array of 32-bit blob addresses ended by 0, blobs and array in
// the low arena. Each blob's count is 1 and belongs to the caller, as does the array (KvFree).
std::uint32_t* QelMorvelImageBlobs(const QelImage<QelBool>& image,
                                   const QelImage<QelBool>& connectivity);

extern "C" {
// Drops one reference to the blob; the last one frees it.
void QelMorvelBlobDestructor(QelBlob* blob);
}
