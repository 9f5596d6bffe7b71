/*
 * Builds and releases pixel blocks and the views over them. QelSimpleRaster's constructor checks
 * the pixel type and extents and caps the element count at MaxElements. It then either adopts the
 * caller's memory or allocates its own, and its destructor frees only its own. Each public
 * QelRaster constructor ends in the private one that links the block, after helpers turn a box,
 * region, framed region or channel cut into block extents and a memory point. Assignment and
 * destruction balance Link with Unlink, and AddressCoord turns the planar layout back into
 * coordinates.
 */
#include "imaging/core/raster.h"

#include <algorithm>
#include <limits>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"

QelSimpleRaster::QelSimpleRaster(int xsz, int ysz, int zsz, int tsz, int csz, QelPixelType type,
                                 void* data)
    : m_Type(type),
      m_PixSz(QelPixelTypeToSz(type)),
      m_XSz(xsz),
      m_YSz(ysz),
      m_ZSz(zsz),
      m_TSz(tsz),
      m_CSz(csz) {
    // Checked first, so a zero pixel size never reaches the allocation size below.
    if (m_PixSz == 0)
        throw KvException("QelSimpleRaster: unknown pixel type %d", static_cast<int>(type));
    if (xsz < 0 || ysz < 0 || zsz < 0 || tsz < 0 || csz < 0)
        throw KvException("QelSimpleRaster: negative size %d x %d x %d x %d x %d", xsz, ysz, zsz,
                          tsz, csz);
    // Multiplied step by step so that no partial product can overflow before it is checked.
    std::int64_t elements = 1;
    for (int extent : {xsz, ysz, zsz, tsz, csz}) {
        elements *= extent;
        if (elements > MaxElements)
            throw KvExcepOutOfMemory(
                "QelSimpleRaster: %d x %d x %d x %d x %d pixels exceed the raster limit", xsz, ysz,
                zsz, tsz, csz);
    }
    // Caller memory is adopted even for zero elements, and m_OwnsData stays false so the
    // destructor leaves it alone.
    if (data) {
        m_Data = static_cast<unsigned char*>(data);
    } else if (elements > 0) {
        m_Data =
            static_cast<unsigned char*>(KvMAlloc(static_cast<std::size_t>(elements) * m_PixSz));
        m_OwnsData = true;
    }
}

QelSimpleRaster::~QelSimpleRaster() {
    if (m_OwnsData) KvFree(m_Data);
}

void QelSimpleRaster::FlipY() {
    if (!m_Data) return;
    // Counts every y line of every plane and frame, so the mirror also reverses plane order. With
    // YSz 2 and ZSz 2 there are 4 lines: 0 swaps with 3 and 1 with 2, so line y0 of plane 0
    // becomes line y1 of plane 1.
    const std::int64_t lines = std::int64_t(m_YSz) * m_ZSz * m_TSz;
    const std::int64_t lineBytes = GetLineSz() * m_PixSz;
    for (int c = 0; c < m_CSz; ++c) {
        // The channel is outermost in the layout, so each channel is a contiguous span starting at
        // c * ChannelSz elements.
        unsigned char* channel = m_Data + c * GetChannelSz() * m_PixSz;
        for (std::int64_t i = 0, j = lines - 1; i < j; ++i, --j)
            std::swap_ranges(channel + i * lineBytes, channel + (i + 1) * lineBytes,
                             channel + j * lineBytes);
    }
}

namespace {

// An extent or memory point computed from 32-bit bounds, which must itself fit in 32 bits.
int Fit(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw KvExcepOutOfMemory("QelRaster: the box is too large for a raster");
    return static_cast<int>(value);
}

int Extent(int begin, int end) {
    // Computed in 64 bits: begin INT_MIN and end INT_MAX give 2^32, which Fit rejects. Called only
    // for non-empty boxes, so the result is at least 1.
    return Fit(std::int64_t(end) - begin + 1);
}

}  // namespace

QelRaster::QelRaster(QelSimpleRaster* raster, int csz, const QelBasePoint<int>& mp)
    : m_Raster(raster), m_CSz(csz), m_MPX(mp.x), m_MPY(mp.y), m_MPZ(mp.z), m_MPT(mp.t) {
    // Every QelRaster constructor ends here, so each view holds exactly one reference, which its
    // destructor or assignment gives back with Unlink.
    m_Raster->Link();
}

QelRaster::QelRaster(const QelRaster& other, int csz)
    : QelRaster(other.m_Raster, csz, {other.m_MPX, other.m_MPY, other.m_MPZ, other.m_MPT}) {
    // The delegated constructor leaves MPC at 0, so the channel origin is copied here.
    m_MPC = other.m_MPC;
}

namespace {

bool BoxEmptyP(const QelRect& b) {
    return b.BeginX > b.EndX || b.BeginY > b.EndY || b.BeginZ > b.EndZ || b.BeginT > b.EndT;
}

// A new block for a box, or the empty block (no pixels, extents 0) for an empty box.
QelSimpleRaster* NewBlock(const QelRect& box, int csz, QelPixelType type, void* data) {
    // An empty block does not keep the channel count: refuse a negative one all the same.
    if (csz < 0) throw KvException("QelRaster: negative channel count %d", csz);
    // No allocation and no use of data here: all five extents are 0.
    if (BoxEmptyP(box)) return new QelSimpleRaster(0, 0, 0, 0, 0, type);
    return new QelSimpleRaster(Extent(box.BeginX, box.EndX), Extent(box.BeginY, box.EndY),
                               Extent(box.BeginZ, box.EndZ), Extent(box.BeginT, box.EndT), csz,
                               type, data);
}

QelBasePoint<int> MemoryPoint(const QelRect& box) {
    return BoxEmptyP(box) ? QelBasePoint<int>{}
                          : QelBasePoint<int>{box.BeginX, box.BeginY, box.BeginZ, box.BeginT};
}

QelRect FramedBox(const QelRegionOfDefinition& rod, const QelRect& frame) {
    // Begins move down by the frame's begins and ends move up by its ends. A box x 0..9 with frame
    // BeginX 2 and EndX 3 gives x -2..12, 15 pixels.
    if (rod.EmptyP())
        throw KvException("QelRaster: It is not allowed create a framed raster with an empty RoD");
    const QelRect b = rod.Rect();
    return QelRect{
        Fit(std::int64_t(b.BeginX) - frame.BeginX), Fit(std::int64_t(b.BeginY) - frame.BeginY),
        Fit(std::int64_t(b.BeginZ) - frame.BeginZ), Fit(std::int64_t(b.BeginT) - frame.BeginT),
        Fit(std::int64_t(b.EndX) + frame.EndX),     Fit(std::int64_t(b.EndY) + frame.EndY),
        Fit(std::int64_t(b.EndZ) + frame.EndZ),     Fit(std::int64_t(b.EndT) + frame.EndT)};
}

const QelRaster& CheckedCut(const QelRaster& r, int c, int csz) {
    // Runs as a constructor argument, so a refused cut throws before any Link. With CSz 3, c 1 and
    // csz 2 pass; c 2 and csz 2 give 4 > 3 and throw.
    if (c < 0 || csz < 1 || std::int64_t(c) + csz > r.GetCSz())
        throw KvException("QelRaster: channel cut not allowed c=%d, csz=%d, raster CSz=%d", c, csz,
                          r.GetCSz());
    return r;
}

}  // namespace

QelRaster::QelRaster(const QelRect& box, int csz, QelPixelType type, void* data)
    : QelRaster(NewBlock(box, csz, type, data), csz, MemoryPoint(box)) {}

QelRaster::QelRaster(const QelRegionOfDefinition& rod, int csz, QelPixelType type, void* data)
    : QelRaster(rod.Rect(), csz, type, data) {}

QelRaster::QelRaster(const QelRegionOfDefinition& rod, const QelRect& frame, int csz,
                     QelPixelType type, void* data)
    : QelRaster(FramedBox(rod, frame), csz, type, data) {}

QelRaster::QelRaster(const QelRaster& r, int c, int csz) : QelRaster(CheckedCut(r, c, csz), csz) {
    // View channel 0 now maps to block channel c. With r's MPC 0 and c 2, MPC is -2, so
    // PixelAddress with channel 0 computes m = 2.
    m_MPC = r.m_MPC - c;
}

QelRaster& QelRaster::operator=(const QelRaster& other) {
    if (this == &other) return *this;
    // Same block: the counts stay as they are. Otherwise the new block gains its reference before
    // the old one loses its own, and that release may delete the old block.
    if (m_Raster != other.m_Raster) {
        other.m_Raster->Link();
        m_Raster->Unlink();
        m_Raster = other.m_Raster;
    }
    m_CSz = other.m_CSz;
    m_MPX = other.m_MPX, m_MPY = other.m_MPY, m_MPZ = other.m_MPZ, m_MPT = other.m_MPT;
    m_MPC = other.m_MPC;
    return *this;
}

QelBasePoint<int> QelRaster::AddressCoord(const void* p, int& c) const {
    // Also keeps an empty block's zero extents out of the divisions below.
    if (!InRaster(p)) throw KvException("QelRaster::AddressCoord: address outside the raster");
    const QelSimpleRaster& s = *m_Raster;
    // Element index from the byte offset. It is decomposed in mixed radix, x fastest. With XSz 4,
    // YSz 3, Z and T 1, pixel size 1, and offset 14: x 2, then index 3; y 0, then index 1; z and t
    // 0; and c is 1 plus MPC.
    std::int64_t index =
        (static_cast<const unsigned char*>(p) - static_cast<const unsigned char*>(s.GetData())) /
        s.GetPixSz();
    QelBasePoint<int> point;
    point.x = static_cast<int>(index % s.GetXSz()) + m_MPX, index /= s.GetXSz();
    point.y = static_cast<int>(index % s.GetYSz()) + m_MPY, index /= s.GetYSz();
    point.z = static_cast<int>(index % s.GetZSz()) + m_MPZ, index /= s.GetZSz();
    point.t = static_cast<int>(index % s.GetTSz()) + m_MPT, index /= s.GetTSz();
    // What remains after the four spatial extents is the block channel.
    c = static_cast<int>(index) + m_MPC;
    return point;
}
