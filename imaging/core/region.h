// Regions of definition: the set of points (x, y, z, t) at which an image has pixels.
//
// `QelRegionOfDefinition` is the abstract region; `QelRoDRect`, the four-dimensional box with
// inclusive bounds, is the one concrete shape. Regions never change once built: every
// operation that transforms one returns a new region with a count of 0, which the receiver
// adopts into a `QelRoDRef`. Regions are shared by an atomic reference count and destroyed by
// the `Unlink` that releases the last reference.
#pragma once

#include <atomic>
#include <cstdint>

// A point of the four axes. A value type.
template <class T>
struct QelBasePoint {
    T x{}, y{}, z{}, t{};
    friend bool operator==(const QelBasePoint&, const QelBasePoint&) = default;
};

// Eight bounds: as a box, inclusive begin and end; as a frame, the margins by which a box's
// begin is moved outwards (the first four) and its end moved outwards (the last four).
struct QelRect {
    int BeginX = 0, BeginY = 0, BeginZ = 0, BeginT = 0;
    int EndX = 0, EndY = 0, EndZ = 0, EndT = 0;
    friend bool operator==(const QelRect&, const QelRect&) = default;
};

class QelRaster;
// Images (image.h) hand their raster view to `DrawOutFrame` through `GetRaster()`.
template <class T>
class QelImage;
namespace detail {
// Marks a region or handle built with references it never gives back: the library's shared
// empty region, which exists before any code runs and is never destroyed.
struct PermanentTag {};
}  // namespace detail

// The sweep states of sweep.h, one template per kind over the number of rasters.
namespace detail {
template <int N>
class RowSweep;
template <int N>
class ColumnSweep;
template <int N>
class CoordSweep;
template <int N>
class BackSweep;
template <int N>
class BackCoordSweep;
template <int N>
class SerpentineSweep;
}  // namespace detail

using QelGenericSweep1 = detail::RowSweep<1>;
using QelGenericSweep2 = detail::RowSweep<2>;
using QelGenericSweep3 = detail::RowSweep<3>;
using QelGenericSweep4 = detail::RowSweep<4>;
using QelGenericSweep5 = detail::RowSweep<5>;
using QelGenericSweepY1 = detail::ColumnSweep<1>;
using QelGenericSweepY2 = detail::ColumnSweep<2>;
using QelGenericSweepY3 = detail::ColumnSweep<3>;
using QelGenericSweepY4 = detail::ColumnSweep<4>;
using QelGenericSweepCoords1 = detail::CoordSweep<1>;
using QelGenericSweepCoords2 = detail::CoordSweep<2>;
using QelGenericSweepCoords3 = detail::CoordSweep<3>;
using QelGenericSweepCoords4 = detail::CoordSweep<4>;
using QelGenericInvSweep1 = detail::BackSweep<1>;
using QelGenericInvSweep2 = detail::BackSweep<2>;
using QelGenericInvSweep3 = detail::BackSweep<3>;
using QelGenericInvSweep4 = detail::BackSweep<4>;
using QelGenericInvSweepCoords1 = detail::BackCoordSweep<1>;
using QelGenericInvSweepCoords2 = detail::BackCoordSweep<2>;
using QelGenericInvSweepCoords3 = detail::BackCoordSweep<3>;
using QelGenericInvSweepCoords4 = detail::BackCoordSweep<4>;
using QelGenericContinuousSweep1 = detail::SerpentineSweep<1>;
using QelGenericContinuousSweep2 = detail::SerpentineSweep<2>;

class QelRegionOfDefinition {
public:
    QelRegionOfDefinition() = default;
    // Regions are shared through handles, never copied or assigned as objects.
    QelRegionOfDefinition(const QelRegionOfDefinition&) = delete;
    QelRegionOfDefinition& operator=(const QelRegionOfDefinition&) = delete;
    virtual ~QelRegionOfDefinition();

    virtual int EmptyP() const = 0;
    virtual QelRect Rect() const = 0;
    virtual QelBasePoint<int> Begin() const = 0;
    virtual int BeginX() const = 0;
    virtual int BeginY() const = 0;
    virtual int BeginZ() const = 0;
    virtual int BeginT() const = 0;
    virtual QelBasePoint<int> End() const = 0;
    virtual int EndX() const = 0;
    virtual int EndY() const = 0;
    virtual int EndZ() const = 0;
    virtual int EndT() const = 0;
    // The number of points, wrapping like the 32-bit product it has always been.
    virtual int NPixels() const = 0;
    virtual bool InP(int x, int y, int z, int t) const = 0;

    // These return a new region with a count of 0, to be adopted into a `QelRoDRef`.
    virtual QelRegionOfDefinition* Intersection(const QelRegionOfDefinition& other) const = 0;
    virtual QelRegionOfDefinition* Union(const QelRegionOfDefinition& other) const = 0;
    virtual QelRegionOfDefinition* DisplaceSides(int dbx, int dby, int dbz, int dbt, int dex,
                                                 int dey, int dez, int det) const = 0;
    virtual QelRegionOfDefinition* Translate(int dx, int dy, int dz, int dt) const = 0;
    virtual QelRegionOfDefinition* Symmetry() const = 0;
    virtual QelRegionOfDefinition* SymmetryX() const = 0;
    virtual QelRegionOfDefinition* SymmetryY() const = 0;
    virtual QelRegionOfDefinition* SymmetryZ() const = 0;
    virtual QelRegionOfDefinition* SymmetryT() const = 0;
    virtual QelRegionOfDefinition* RotateX(int angle) const = 0;
    virtual QelRegionOfDefinition* RotateY(int angle) const = 0;
    virtual QelRegionOfDefinition* RotateZ(int angle) const = 0;
    virtual QelRegionOfDefinition* RotateT(int angle) const = 0;

    virtual bool operator==(const QelRegionOfDefinition& other) const = 0;
    bool operator!=(const QelRegionOfDefinition& other) const { return !(*this == other); }

    // Sweeps (sweep.h): each creates the sweeper of its kind, stores it in the sweep and sets
    // the first run. Raster 1 leads; every raster must hold every pixel of the region.
    virtual void Sweep1(QelGenericSweep1&, const QelRaster&) const = 0;
    virtual void Sweep2(QelGenericSweep2&, const QelRaster&, const QelRaster&) const = 0;
    virtual void Sweep3(QelGenericSweep3&, const QelRaster&, const QelRaster&,
                        const QelRaster&) const = 0;
    virtual void Sweep4(QelGenericSweep4&, const QelRaster&, const QelRaster&, const QelRaster&,
                        const QelRaster&) const = 0;
    virtual void Sweep5(QelGenericSweep5&, const QelRaster&, const QelRaster&, const QelRaster&,
                        const QelRaster&, const QelRaster&) const = 0;
    virtual void SweepY1(QelGenericSweepY1&, const QelRaster&) const = 0;
    virtual void SweepY2(QelGenericSweepY2&, const QelRaster&, const QelRaster&) const = 0;
    virtual void SweepY3(QelGenericSweepY3&, const QelRaster&, const QelRaster&,
                         const QelRaster&) const = 0;
    virtual void SweepY4(QelGenericSweepY4&, const QelRaster&, const QelRaster&, const QelRaster&,
                         const QelRaster&) const = 0;
    virtual void SweepCoords1(QelGenericSweepCoords1&, const QelRaster&) const = 0;
    virtual void SweepCoords2(QelGenericSweepCoords2&, const QelRaster&,
                              const QelRaster&) const = 0;
    virtual void SweepCoords3(QelGenericSweepCoords3&, const QelRaster&, const QelRaster&,
                              const QelRaster&) const = 0;
    virtual void SweepCoords4(QelGenericSweepCoords4&, const QelRaster&, const QelRaster&,
                              const QelRaster&, const QelRaster&) const = 0;
    virtual void InvSweep1(QelGenericInvSweep1&, const QelRaster&) const = 0;
    virtual void InvSweep2(QelGenericInvSweep2&, const QelRaster&, const QelRaster&) const = 0;
    virtual void InvSweep3(QelGenericInvSweep3&, const QelRaster&, const QelRaster&,
                           const QelRaster&) const = 0;
    virtual void InvSweep4(QelGenericInvSweep4&, const QelRaster&, const QelRaster&,
                           const QelRaster&, const QelRaster&) const = 0;
    virtual void InvSweepCoords1(QelGenericInvSweepCoords1&, const QelRaster&) const = 0;
    virtual void InvSweepCoords2(QelGenericInvSweepCoords2&, const QelRaster&,
                                 const QelRaster&) const = 0;
    virtual void InvSweepCoords3(QelGenericInvSweepCoords3&, const QelRaster&, const QelRaster&,
                                 const QelRaster&) const = 0;
    virtual void InvSweepCoords4(QelGenericInvSweepCoords4&, const QelRaster&, const QelRaster&,
                                 const QelRaster&, const QelRaster&) const = 0;
    virtual void ContinuousSweep1(QelGenericContinuousSweep1&, const QelRaster&) const = 0;
    virtual void ContinuousSweep2(QelGenericContinuousSweep2&, const QelRaster&,
                                  const QelRaster&) const = 0;

    // Sets every pixel of the raster view that lies in this region widened by the frame's
    // margins but outside this region, in every channel of the view, to the pixel at value
    // (the view's pixel size in bytes). Nothing is validated: the raster must reach that far.
    virtual void DrawOutFrame(const QelRaster& raster, const QelRect& frame,
                              const void* value) const = 0;
    // The same for an image's raster, one overload per pixel type.
    template <class T>
    void DrawOutFrame(const QelImage<T>& image, const QelRect& frame, T value) const {
        DrawOutFrame(image.GetRaster(), frame, static_cast<const void*>(&value));
    }

    // Part i of n (0 <= i < n) of the region, for the parallel task pattern.
    virtual QelRegionOfDefinition* RoDPart(int i, int n) const = 0;
    virtual QelRegionOfDefinition* RoDHorizontalPart(int i, int n) const = 0;
    virtual QelRegionOfDefinition* RoDVerticalPart(int i, int n) const = 0;

    void Link() const { m_Count.fetch_add(1, std::memory_order_relaxed); }
    // Releases one reference; the last one destroys the region on this thread.
    void Unlink() const {
        if (m_Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int GetCount() const { return m_Count.load(std::memory_order_relaxed); }

    // Extents from the stored bounds, whatever they are: on an empty box only RoDXSz() is
    // sure to be 0.
    int RoDXSz() const { return Extent(BeginX(), EndX()); }
    int RoDYSz() const { return Extent(BeginY(), EndY()); }
    int RoDZSz() const { return Extent(BeginZ(), EndZ()); }
    int RoDTSz() const { return Extent(BeginT(), EndT()); }
    bool InP(const QelBasePoint<int>& p) const { return InP(p.x, p.y, p.z, p.t); }

protected:
    // A region that starts with references already held: the library's shared empty region,
    // which is built before any code runs and never destroyed.
    explicit constexpr QelRegionOfDefinition(std::int32_t permanentLinks)
        : m_Count(permanentLinks) {}

    static int Extent(int begin, int end) {
        return static_cast<int>(static_cast<std::uint32_t>(end) -
                                static_cast<std::uint32_t>(begin) + 1u);
    }

private:
    mutable std::atomic<std::int32_t> m_Count{0};
};

// The four-dimensional box with inclusive bounds. A box is empty exactly when BeginX > EndX;
// every constructor given bounds stores BeginX 0 and EndX -1 when any begin exceeds its end,
// keeping the other six bounds as given.
class QelRoDRect : public QelRegionOfDefinition {
public:
    QelRoDRect() : QelRoDRect(0, 0, 0, 0, -1, 0, 0, 0) {}
    QelRoDRect(int bx, int by, int bz, int bt, int ex, int ey, int ez, int et)
        : m_Box(Normalised({bx, by, bz, bt, ex, ey, ez, et})) {}
    explicit QelRoDRect(const QelRect& box) : m_Box(Normalised(box)) {}
    // A new box with the same stored bounds and a count of its own.
    QelRoDRect(const QelRoDRect& other) : QelRegionOfDefinition(), m_Box(other.m_Box) {}
    ~QelRoDRect() override;

    int EmptyP() const override { return m_Box.BeginX > m_Box.EndX; }
    QelRect Rect() const override { return m_Box; }
    QelBasePoint<int> Begin() const override {
        return {m_Box.BeginX, m_Box.BeginY, m_Box.BeginZ, m_Box.BeginT};
    }
    int BeginX() const override { return m_Box.BeginX; }
    int BeginY() const override { return m_Box.BeginY; }
    int BeginZ() const override { return m_Box.BeginZ; }
    int BeginT() const override { return m_Box.BeginT; }
    QelBasePoint<int> End() const override {
        return {m_Box.EndX, m_Box.EndY, m_Box.EndZ, m_Box.EndT};
    }
    int EndX() const override { return m_Box.EndX; }
    int EndY() const override { return m_Box.EndY; }
    int EndZ() const override { return m_Box.EndZ; }
    int EndT() const override { return m_Box.EndT; }
    int NPixels() const override;
    bool InP(int x, int y, int z, int t) const override {
        return m_Box.BeginX <= x && x <= m_Box.EndX && m_Box.BeginY <= y && y <= m_Box.EndY &&
               m_Box.BeginZ <= z && z <= m_Box.EndZ && m_Box.BeginT <= t && t <= m_Box.EndT;
    }
    using QelRegionOfDefinition::InP;

    QelRegionOfDefinition* Intersection(const QelRegionOfDefinition& other) const override;
    QelRegionOfDefinition* Union(const QelRegionOfDefinition& other) const override;
    QelRegionOfDefinition* DisplaceSides(int dbx, int dby, int dbz, int dbt, int dex, int dey,
                                         int dez, int det) const override;
    QelRegionOfDefinition* Translate(int dx, int dy, int dz, int dt) const override;
    QelRegionOfDefinition* Symmetry() const override;
    QelRegionOfDefinition* SymmetryX() const override;
    QelRegionOfDefinition* SymmetryY() const override;
    QelRegionOfDefinition* SymmetryZ() const override;
    QelRegionOfDefinition* SymmetryT() const override;
    QelRegionOfDefinition* RotateX(int angle) const override;
    QelRegionOfDefinition* RotateY(int angle) const override;
    QelRegionOfDefinition* RotateZ(int angle) const override;
    QelRegionOfDefinition* RotateT(int angle) const override;

    // Equal to another box with the same eight stored bounds: two empty boxes may differ.
    bool operator==(const QelRegionOfDefinition& other) const override;

    void Sweep1(QelGenericSweep1&, const QelRaster&) const override;
    void Sweep2(QelGenericSweep2&, const QelRaster&, const QelRaster&) const override;
    void Sweep3(QelGenericSweep3&, const QelRaster&, const QelRaster&,
                const QelRaster&) const override;
    void Sweep4(QelGenericSweep4&, const QelRaster&, const QelRaster&, const QelRaster&,
                const QelRaster&) const override;
    void Sweep5(QelGenericSweep5&, const QelRaster&, const QelRaster&, const QelRaster&,
                const QelRaster&, const QelRaster&) const override;
    void SweepY1(QelGenericSweepY1&, const QelRaster&) const override;
    void SweepY2(QelGenericSweepY2&, const QelRaster&, const QelRaster&) const override;
    void SweepY3(QelGenericSweepY3&, const QelRaster&, const QelRaster&,
                 const QelRaster&) const override;
    void SweepY4(QelGenericSweepY4&, const QelRaster&, const QelRaster&, const QelRaster&,
                 const QelRaster&) const override;
    void SweepCoords1(QelGenericSweepCoords1&, const QelRaster&) const override;
    void SweepCoords2(QelGenericSweepCoords2&, const QelRaster&, const QelRaster&) const override;
    void SweepCoords3(QelGenericSweepCoords3&, const QelRaster&, const QelRaster&,
                      const QelRaster&) const override;
    void SweepCoords4(QelGenericSweepCoords4&, const QelRaster&, const QelRaster&, const QelRaster&,
                      const QelRaster&) const override;
    void InvSweep1(QelGenericInvSweep1&, const QelRaster&) const override;
    void InvSweep2(QelGenericInvSweep2&, const QelRaster&, const QelRaster&) const override;
    void InvSweep3(QelGenericInvSweep3&, const QelRaster&, const QelRaster&,
                   const QelRaster&) const override;
    void InvSweep4(QelGenericInvSweep4&, const QelRaster&, const QelRaster&, const QelRaster&,
                   const QelRaster&) const override;
    // The box has no backward coordinate sweep: these report a failed check and leave the
    // sweep finished.
    void InvSweepCoords1(QelGenericInvSweepCoords1&, const QelRaster&) const override;
    void InvSweepCoords2(QelGenericInvSweepCoords2&, const QelRaster&,
                         const QelRaster&) const override;
    void InvSweepCoords3(QelGenericInvSweepCoords3&, const QelRaster&, const QelRaster&,
                         const QelRaster&) const override;
    void InvSweepCoords4(QelGenericInvSweepCoords4&, const QelRaster&, const QelRaster&,
                         const QelRaster&, const QelRaster&) const override;
    void ContinuousSweep1(QelGenericContinuousSweep1&, const QelRaster&) const override;
    void ContinuousSweep2(QelGenericContinuousSweep2&, const QelRaster&,
                          const QelRaster&) const override;

    void DrawOutFrame(const QelRaster& raster, const QelRect& frame,
                      const void* value) const override;
    using QelRegionOfDefinition::DrawOutFrame;

    QelRegionOfDefinition* RoDPart(int i, int n) const override;
    QelRegionOfDefinition* RoDHorizontalPart(int i, int n) const override;
    QelRegionOfDefinition* RoDVerticalPart(int i, int n) const override;

    constexpr QelRoDRect(const QelRect& box, std::int32_t permanentLinks, detail::PermanentTag)
        : QelRegionOfDefinition(permanentLinks), m_Box(Normalised(box)) {}

private:
    static constexpr QelRect Normalised(QelRect box) {
        if (box.BeginX > box.EndX || box.BeginY > box.EndY || box.BeginZ > box.EndZ ||
            box.BeginT > box.EndT) {
            box.BeginX = 0;
            box.EndX = -1;
        }
        return box;
    }

    QelRect m_Box;
};

// True when the region's dynamic type is exactly the box, so it may be read as one.
bool QelIsRoDRect(const QelRegionOfDefinition& region);

// A handle owning one reference of a region (or null).
class QelRoDRef {
public:
    QelRoDRef() = default;
    // Adopts a region; a new one (count 0) is adopted this way.
    QelRoDRef(QelRegionOfDefinition* region) : m_RoD(region) {
        if (m_RoD) m_RoD->Link();
    }
    QelRoDRef(int bx, int by, int bz, int bt, int ex, int ey, int ez, int et);
    explicit QelRoDRef(const QelRect& box);
    QelRoDRef(const QelRoDRef& other) : QelRoDRef(other.m_RoD) {}
    QelRoDRef(QelRoDRef&& other) noexcept : m_RoD(other.m_RoD) { other.m_RoD = nullptr; }
    ~QelRoDRef() {
        if (m_RoD) m_RoD->Unlink();
    }
    QelRoDRef& operator=(const QelRoDRef& other) { return *this = other.m_RoD; }
    QelRoDRef& operator=(QelRegionOfDefinition* region) {
        if (region != m_RoD) {
            // Link first: the new region may be held only through the old one.
            if (region) region->Link();
            if (m_RoD) m_RoD->Unlink();
            m_RoD = region;
        }
        return *this;
    }
    QelRoDRef& operator=(QelRoDRef&& other) noexcept {
        if (this != &other) {
            if (m_RoD) m_RoD->Unlink();
            m_RoD = other.m_RoD;
            other.m_RoD = nullptr;
        }
        return *this;
    }

    const QelRegionOfDefinition& RoD() const { return *m_RoD; }
    QelRegionOfDefinition* Get() const { return m_RoD; }

    int EmptyP() const { return m_RoD->EmptyP(); }
    QelRect Rect() const { return m_RoD->Rect(); }
    QelBasePoint<int> Begin() const { return m_RoD->Begin(); }
    int BeginX() const { return m_RoD->BeginX(); }
    int BeginY() const { return m_RoD->BeginY(); }
    int BeginZ() const { return m_RoD->BeginZ(); }
    int BeginT() const { return m_RoD->BeginT(); }
    QelBasePoint<int> End() const { return m_RoD->End(); }
    int EndX() const { return m_RoD->EndX(); }
    int EndY() const { return m_RoD->EndY(); }
    int EndZ() const { return m_RoD->EndZ(); }
    int EndT() const { return m_RoD->EndT(); }
    int NPixels() const { return m_RoD->NPixels(); }
    bool InP(int x, int y, int z, int t) const { return m_RoD->InP(x, y, z, t); }
    bool InP(const QelBasePoint<int>& p) const { return m_RoD->InP(p); }
    int RoDXSz() const { return m_RoD->RoDXSz(); }
    int RoDYSz() const { return m_RoD->RoDYSz(); }
    int RoDZSz() const { return m_RoD->RoDZSz(); }
    int RoDTSz() const { return m_RoD->RoDTSz(); }
    // New, unadopted regions.
    QelRegionOfDefinition* RoDPart(int i, int n) const { return m_RoD->RoDPart(i, n); }
    QelRegionOfDefinition* RoDHorizontalPart(int i, int n) const {
        return m_RoD->RoDHorizontalPart(i, n);
    }
    QelRegionOfDefinition* RoDVerticalPart(int i, int n) const {
        return m_RoD->RoDVerticalPart(i, n);
    }

    constexpr QelRoDRef(QelRegionOfDefinition* region, detail::PermanentTag) : m_RoD(region) {}

private:
    QelRegionOfDefinition* m_RoD = nullptr;
};

// The shared empty region, (0,1,1,1)-(-1,0,0,0): the region of every default-constructed
// image. It exists before any code of the library runs and is never destroyed.
extern const QelRoDRef QelEmptyRoD;

// For scripts: a new box (emptiness rule applied) already linked once; the caller gives the
// reference back with Unlink.
QelRegionOfDefinition* QelMorvelCreateRoDRect(int bx, int by, int bz, int bt, int ex, int ey,
                                              int ez, int et);
