// Pixel storage. `QelSimpleRaster` is one block of pixels of one type over x, y, z, t and the
// channel, laid out planar: x fastest, then y, z, t, the channel outermost, so every line of x
// is contiguous. `QelRaster` is a view of a simple raster: which coordinates (x, y, z, t, c)
// the block's first element stands for (the memory point) and how many channels it shows.
// Views of one block (channel cuts, shifted origins, images sharing pixels) share it by an
// atomic reference count.
//
// A block holds fewer than 2^31 elements over all its channels, so an element index always
// fits in 32 bits; byte offsets are computed in 64 bits.
#pragma once

#include <atomic>
#include <cstdint>

#include "imaging/core/pixel_type.h"
#include "imaging/core/region.h"

class QelSimpleRaster {
public:
    // The largest number of elements a block may hold, over all its channels.
    static constexpr std::int64_t MaxElements = 0x7FFFFFFF;

    // Allocates the block (pixels undefined) through the counted allocator when every extent
    // is non-zero, unless data is given: then the block is that memory, which the raster never
    // frees. Throws KvException for a negative extent or an unknown pixel type and
    // KvExcepOutOfMemory for a block beyond MaxElements.
    QelSimpleRaster(int xsz, int ysz, int zsz, int tsz, int csz, QelPixelType type,
                    void* data = nullptr);
    // Blocks are shared, never copied: a deep copy of pixels is an image operation.
    QelSimpleRaster(const QelSimpleRaster&) = delete;
    QelSimpleRaster& operator=(const QelSimpleRaster&) = delete;
    ~QelSimpleRaster();

    static int PixelTypeToSz(QelPixelType type) { return QelPixelTypeToSz(type); }

    void Link() { m_Count.fetch_add(1, std::memory_order_relaxed); }
    // Releases one reference; the last one frees the block (when owned) and this object.
    void Unlink() {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int GetCount() const { return m_Count.load(std::memory_order_relaxed); }

    QelPixelType GetType() const { return m_Type; }
    int GetPixSz() const { return m_PixSz; }
    int GetXSz() const { return m_XSz; }
    int GetYSz() const { return m_YSz; }
    int GetZSz() const { return m_ZSz; }
    int GetTSz() const { return m_TSz; }
    int GetCSz() const { return m_CSz; }
    void* GetData() const { return m_Data; }
    bool OwnsData() const { return m_OwnsData; }

    // Sizes in elements.
    std::int64_t GetLineSz() const { return m_XSz; }
    std::int64_t GetPlaneSz() const { return GetLineSz() * m_YSz; }
    std::int64_t GetFrameSz() const { return GetPlaneSz() * m_ZSz; }
    std::int64_t GetChannelSz() const { return GetFrameSz() * m_TSz; }
    std::int64_t GetSimpleRasterSz() const { return GetChannelSz() * m_CSz; }

    bool InRaster(const void* p) const {
        const auto* q = static_cast<const unsigned char*>(p);
        return m_Data && m_Data <= q && q < m_Data + GetSimpleRasterSz() * m_PixSz;
    }

    // The offset, in elements, of a displacement vector (no memory point involved).
    std::int64_t Displacement(int x, int y, int z, int t, int c) const {
        return (((std::int64_t(c) * m_TSz + t) * m_ZSz + z) * m_YSz + y) * m_XSz + x;
    }
    std::int64_t Displacement(const QelBasePoint<int>& p, int c) const {
        return Displacement(p.x, p.y, p.z, p.t, c);
    }
    std::int64_t ByteDisplacement(int x, int y, int z, int t, int c) const {
        return Displacement(x, y, z, t, c) * m_PixSz;
    }
    std::int64_t ByteDisplacement(const QelBasePoint<int>& p, int c) const {
        return Displacement(p, c) * m_PixSz;
    }

    // In each channel, reverses the order of the channel's lines (all of its planes and
    // frames): for a single plane, the mirror in y.
    void FlipY();

private:
    std::atomic<std::int32_t> m_Count{0};
    QelPixelType m_Type;
    std::int32_t m_PixSz;
    std::int32_t m_XSz, m_YSz, m_ZSz, m_TSz, m_CSz;
    unsigned char* m_Data = nullptr;
    bool m_OwnsData = false;
};

class QelRaster {
public:
    // A new block covering the region's box, memory point at its begin, with csz channels.
    // An empty region gives a block with no pixels and memory point 0; the view still has csz
    // channels. With data, the block is the caller's memory (for a non-empty region).
    QelRaster(const QelRegionOfDefinition& rod, int csz, QelPixelType type, void* data = nullptr);
    // A framed raster: the region's box widened by the frame's margins. Refuses an empty
    // region.
    QelRaster(const QelRegionOfDefinition& rod, const QelRect& frame, int csz, QelPixelType type,
              void* data = nullptr);
    // A new block covering a box (empty when any begin exceeds its end).
    QelRaster(const QelRect& box, int csz, QelPixelType type, void* data = nullptr);
    QelRaster(const QelRaster& other) : QelRaster(other, other.m_CSz) {}
    // The channel cut: csz channels of r starting at its channel c.
    QelRaster(const QelRaster& r, int c, int csz);
    ~QelRaster() { m_Raster->Unlink(); }
    QelRaster& operator=(const QelRaster& other);

    QelSimpleRaster* GetSimpleRaster() const { return m_Raster; }
    QelPixelType GetType() const { return m_Raster->GetType(); }
    int GetPixSz() const { return m_Raster->GetPixSz(); }
    int GetXSz() const { return m_Raster->GetXSz(); }
    int GetYSz() const { return m_Raster->GetYSz(); }
    int GetZSz() const { return m_Raster->GetZSz(); }
    int GetTSz() const { return m_Raster->GetTSz(); }
    // The view's channel count, which may be below the block's.
    int GetCSz() const { return m_CSz; }
    void SetCSz(int csz) { m_CSz = csz; }
    // The start of the block, not the address of a region's first pixel.
    void* GetData() const { return m_Raster->GetData(); }

    std::int64_t GetLineSz() const { return m_Raster->GetLineSz(); }
    std::int64_t GetPlaneSz() const { return m_Raster->GetPlaneSz(); }
    std::int64_t GetFrameSz() const { return m_Raster->GetFrameSz(); }
    std::int64_t GetChannelSz() const { return m_Raster->GetChannelSz(); }
    std::int64_t GetRasterSz() const { return GetChannelSz() * m_CSz; }
    bool InRaster(const void* p) const { return m_Raster->InRaster(p); }

    int GetMPX() const { return m_MPX; }
    int GetMPY() const { return m_MPY; }
    int GetMPZ() const { return m_MPZ; }
    int GetMPT() const { return m_MPT; }
    int GetMPC() const { return m_MPC; }
    void SetMPX(int v) { m_MPX = v; }
    void SetMPY(int v) { m_MPY = v; }
    void SetMPZ(int v) { m_MPZ = v; }
    void SetMPT(int v) { m_MPT = v; }
    void SetMPC(int v) { m_MPC = v; }
    // Moving the memory point re-labels the same pixels with other coordinates.
    void SetMP(const QelBasePoint<int>& p) { m_MPX = p.x, m_MPY = p.y, m_MPZ = p.z, m_MPT = p.t; }
    void AddMP(const QelBasePoint<int>& p) {
        m_MPX += p.x, m_MPY += p.y, m_MPZ += p.z, m_MPT += p.t;
    }
    void SubMP(const QelBasePoint<int>& p) {
        m_MPX -= p.x, m_MPY -= p.y, m_MPZ -= p.z, m_MPT -= p.t;
    }

    std::int64_t Displacement(int x, int y, int z, int t, int c) const {
        return m_Raster->Displacement(x, y, z, t, c);
    }
    std::int64_t Displacement(const QelBasePoint<int>& p, int c) const {
        return m_Raster->Displacement(p, c);
    }
    std::int64_t ByteDisplacement(int x, int y, int z, int t, int c) const {
        return m_Raster->ByteDisplacement(x, y, z, t, c);
    }
    std::int64_t ByteDisplacement(const QelBasePoint<int>& p, int c) const {
        return m_Raster->ByteDisplacement(p, c);
    }
    // The offsets of the point-reflected vector.
    std::int64_t SymmetricDisplacement(int x, int y, int z, int t, int c) const {
        return -Displacement(x, y, z, t, c);
    }
    std::int64_t SymmetricDisplacement(const QelBasePoint<int>& p, int c) const {
        return -Displacement(p, c);
    }
    std::int64_t ByteSymmetricDisplacement(int x, int y, int z, int t, int c) const {
        return -ByteDisplacement(x, y, z, t, c);
    }
    std::int64_t ByteSymmetricDisplacement(const QelBasePoint<int>& p, int c) const {
        return -ByteDisplacement(p, c);
    }

    // The address of pixel (x, y, z, t, c) of the view. Unchecked: the callers keep to the
    // view's box and channels.
    void* PixelAddress(int x, int y, int z, int t, int c) const {
        const QelSimpleRaster& s = *m_Raster;
        const std::int64_t i = std::int64_t(x) - m_MPX, j = std::int64_t(y) - m_MPY,
                           k = std::int64_t(z) - m_MPZ, l = std::int64_t(t) - m_MPT,
                           m = std::int64_t(c) - m_MPC;
        const std::int64_t index =
            (((m * s.GetTSz() + l) * s.GetZSz() + k) * s.GetYSz() + j) * s.GetXSz() + i;
        return static_cast<unsigned char*>(s.GetData()) + index * s.GetPixSz();
    }
    void* PixelAddress(const QelBasePoint<int>& p, int c) const {
        return PixelAddress(p.x, p.y, p.z, p.t, c);
    }

    // The coordinates of the pixel at address p (which must lie in the block), and in c its
    // channel.
    QelBasePoint<int> AddressCoord(const void* p) const {
        int c;
        return AddressCoord(p, c);
    }
    QelBasePoint<int> AddressCoord(const void* p, int& c) const;

    // Mirrors the block in y: every view of it sees the change.
    void FlipY() { m_Raster->FlipY(); }

private:
    // Shares the other view's block with csz channels and the same memory point.
    QelRaster(const QelRaster& other, int csz);
    // Takes a reference of a block; MPC is 0.
    QelRaster(QelSimpleRaster* raster, int csz, const QelBasePoint<int>& mp);

    QelSimpleRaster* m_Raster;
    std::int32_t m_CSz;
    std::int32_t m_MPX = 0, m_MPY = 0, m_MPZ = 0, m_MPT = 0, m_MPC = 0;
};
