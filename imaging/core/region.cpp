// The box region: its transformations, parts and frame filler. Its sweeps are in
// sweep_rect.cpp.
#include "imaging/core/region.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "imaging/core/raster.h"
#include "services/kernel/exception.h"

namespace {

// Bounds are 32-bit and their arithmetic wraps rather than overflowing.
int Add(int a, int b) {
    // Wrapping is done in unsigned arithmetic, where it is defined, so Add(INT_MAX, 1) gives
    // INT_MIN.
    return static_cast<int>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
int Neg(int a) {
    // Neg(INT_MIN) gives INT_MIN.
    return static_cast<int>(0u - static_cast<std::uint32_t>(a));
}

QelRegionOfDefinition* NewBox(int bx, int by, int bz, int bt, int ex, int ey, int ez, int et) {
    return new QelRoDRect(bx, by, bz, bt, ex, ey, ez, et);
}

// A readable name of a region's dynamic type for messages.
std::string TypeName(const std::type_info& type) {
    // On failure or a null buffer the mangled name is returned; unique_ptr frees the demangler's
    // buffer with free.
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type.name();
}

// The shared empty region: its box and the handle to it are constant-initialised, so they
// exist before any other global of the library is built. The box starts with two references
// (the library's and the handle's), so no release, even the handle's own at exit, destroys
// it; the union keeps its storage alive for images released after that.
union EmptyBoxStorage {
    // Every begin 1 and every end 0, so each axis is empty; count 2 as described above.
    constexpr EmptyBoxStorage() : box(QelRect{1, 1, 1, 1, 0, 0, 0, 0}, 2, detail::PermanentTag{}) {}
    // A union never destroys its member on its own, so this empty destructor leaves the box in
    // place through program exit.
    ~EmptyBoxStorage() {}
    QelRoDRect box;
};
constinit EmptyBoxStorage g_EmptyBox;

}  // namespace

constinit const QelRoDRef QelEmptyRoD(&g_EmptyBox.box, detail::PermanentTag{});

QelRegionOfDefinition::~QelRegionOfDefinition() = default;
QelRoDRect::~QelRoDRect() = default;

bool QelIsRoDRect(const QelRegionOfDefinition& region) {
    return typeid(region) == typeid(QelRoDRect);
}

int QelRoDRect::NPixels() const {
    // An empty box returns before the product, so no negative extent enters it.
    if (EmptyP()) return 0;
    const std::uint32_t n =
        static_cast<std::uint32_t>(RoDXSz()) * static_cast<std::uint32_t>(RoDYSz()) *
        static_cast<std::uint32_t>(RoDZSz()) * static_cast<std::uint32_t>(RoDTSz());
    return static_cast<int>(n);
}

QelRegionOfDefinition* QelRoDRect::Intersection(const QelRegionOfDefinition& other) const {
    // Only box-with-box is supported; for any other region type, the message names its demangled
    // dynamic type.
    if (!QelIsRoDRect(other))
        throw KvException("QelRoDRect::Intersection no implementada para %s",
                          TypeName(typeid(other)).c_str());
    const QelRect& b = static_cast<const QelRoDRect&>(other).m_Box;
    // Disjoint boxes give an empty box, not an error: x 0..5 with x 8..10 gives 8..5.
    return NewBox(std::max(m_Box.BeginX, b.BeginX), std::max(m_Box.BeginY, b.BeginY),
                  std::max(m_Box.BeginZ, b.BeginZ), std::max(m_Box.BeginT, b.BeginT),
                  std::min(m_Box.EndX, b.EndX), std::min(m_Box.EndY, b.EndY),
                  std::min(m_Box.EndZ, b.EndZ), std::min(m_Box.EndT, b.EndT));
}

QelRegionOfDefinition* QelRoDRect::Union(const QelRegionOfDefinition&) const {
    throw KvException("QelRoDRect::Union No implementada");
}

QelRegionOfDefinition* QelRoDRect::DisplaceSides(int dbx, int dby, int dbz, int dbt, int dex,
                                                 int dey, int dez, int det) const {
    // Each of the eight sides moves on its own; Translate passes the same shift to both ends of an
    // axis.
    return NewBox(Add(m_Box.BeginX, dbx), Add(m_Box.BeginY, dby), Add(m_Box.BeginZ, dbz),
                  Add(m_Box.BeginT, dbt), Add(m_Box.EndX, dex), Add(m_Box.EndY, dey),
                  Add(m_Box.EndZ, dez), Add(m_Box.EndT, det));
}

QelRegionOfDefinition* QelRoDRect::Translate(int dx, int dy, int dz, int dt) const {
    return DisplaceSides(dx, dy, dz, dt, dx, dy, dz, dt);
}

QelRegionOfDefinition* QelRoDRect::Symmetry() const {
    const QelRect& b = m_Box;
    // The reflection through the origin swaps begin and end so begin stays below end: x 2..5
    // becomes -5..-2.
    return NewBox(Neg(b.EndX), Neg(b.EndY), Neg(b.EndZ), Neg(b.EndT), Neg(b.BeginX), Neg(b.BeginY),
                  Neg(b.BeginZ), Neg(b.BeginT));
}

QelRegionOfDefinition* QelRoDRect::SymmetryX() const {
    const QelRect& b = m_Box;
    return NewBox(Neg(b.EndX), b.BeginY, b.BeginZ, b.BeginT, Neg(b.BeginX), b.EndY, b.EndZ, b.EndT);
}

QelRegionOfDefinition* QelRoDRect::SymmetryY() const {
    const QelRect& b = m_Box;
    return NewBox(b.BeginX, Neg(b.EndY), b.BeginZ, b.BeginT, b.EndX, Neg(b.BeginY), b.EndZ, b.EndT);
}

QelRegionOfDefinition* QelRoDRect::SymmetryZ() const {
    const QelRect& b = m_Box;
    return NewBox(b.BeginX, b.BeginY, Neg(b.EndZ), b.BeginT, b.EndX, b.EndY, Neg(b.BeginZ), b.EndT);
}

QelRegionOfDefinition* QelRoDRect::SymmetryT() const {
    const QelRect& b = m_Box;
    return NewBox(b.BeginX, b.BeginY, b.BeginZ, Neg(b.EndT), b.EndX, b.EndY, b.EndZ, Neg(b.BeginT));
}

QelRegionOfDefinition* QelRoDRect::RotateX(int) const {
    throw KvException("QelRoDRect::RotateX not implemented");
}

QelRegionOfDefinition* QelRoDRect::RotateY(int) const {
    throw KvException("QelRoDRect::RotateY not implemented");
}

QelRegionOfDefinition* QelRoDRect::RotateT(int) const {
    throw KvException("QelRoDRect::RotateT not implemented");
}

// A quarter-turn in the x-y plane: at 90 degrees the point (x, y) goes to (-y, x).
QelRegionOfDefinition* QelRoDRect::RotateZ(int angle) const {
    // Normalised into 0..359: -90 becomes 270 and 450 becomes 90.
    int a = angle % 360;
    if (a < 0) a += 360;
    const QelRect& b = m_Box;
    switch (a) {
        case 0:
            return new QelRoDRect(*this);
        case 90:
            // Box x 0..3, y 1..2 maps to x -2..-1, y 0..3.
            return NewBox(Neg(b.EndY), b.BeginX, b.BeginZ, b.BeginT, Neg(b.BeginY), b.EndX, b.EndZ,
                          b.EndT);
        case 180:
            return NewBox(Neg(b.EndX), Neg(b.EndY), b.BeginZ, b.BeginT, Neg(b.BeginX),
                          Neg(b.BeginY), b.EndZ, b.EndT);
        case 270:
            // At 270, (x, y) goes to (y, -x): the new x range is the old y range and the new y
            // range is the negated, swapped old x range.
            return NewBox(b.BeginY, Neg(b.EndX), b.BeginZ, b.BeginT, b.EndY, Neg(b.BeginX), b.EndZ,
                          b.EndT);
        default:
            throw KvException("QelRoDRect::RotateZ only allows angles multiples of 90");
    }
}

bool QelRoDRect::operator==(const QelRegionOfDefinition& other) const {
    // A box never equals a region of another dynamic type, even one covering the same points.
    return QelIsRoDRect(other) && static_cast<const QelRoDRect&>(other).m_Box == m_Box;
}

// Parts: the first axis, in the given order, with at least n points is cut into n nearly
// equal bands; when none has, part 0 is the whole box and the others are empty.
namespace {

enum Axis { kX, kY, kZ, kT };

QelRegionOfDefinition* Part(const QelRect& box, int i, int n, std::initializer_list<Axis> axes,
                            const char* name) {
    // Checked before any cut, so n is at least 1 and the divisions below are safe.
    if (n < 1 || i < 0 || i >= n)
        throw KvException("QelRoDRect::%s: part %d of %d does not exist", name, i, n);
    // Pointers into the copy let the axis loop reach the fields by Axis index; box itself is left
    // unchanged.
    int* begin[4];
    int* end[4];
    QelRect part = box;
    begin[kX] = &part.BeginX, end[kX] = &part.EndX;
    begin[kY] = &part.BeginY, end[kY] = &part.EndY;
    begin[kZ] = &part.BeginZ, end[kZ] = &part.EndZ;
    begin[kT] = &part.BeginT, end[kT] = &part.EndT;
    for (Axis axis : axes) {
        const std::int64_t b = *begin[axis];
        // Computed in 64 bits, so e * (i + 1) cannot overflow. An empty axis gives e <= 0 < n and
        // is skipped.
        const std::int64_t e = std::int64_t(*end[axis]) - b + 1;
        // Only the first axis with e >= n is cut, so each band has at least one point. For y 0..9
        // and n 3, e is 10 and the parts are 0..2, 3..5 and 6..9.
        if (e >= n) {
            *begin[axis] = static_cast<int>(b + e * i / n);
            *end[axis] = static_cast<int>(b - 1 + e * (i + 1) / n);
            return new QelRoDRect(part);
        }
    }
    return i == 0 ? new QelRoDRect(box) : new QelRoDRect();
}

}  // namespace

QelRegionOfDefinition* QelRoDRect::RoDPart(int i, int n) const {
    // Prefers y, then z and t; x is cut only when none of those has n points. The horizontal parts
    // never cut x and the vertical parts never cut y.
    return Part(m_Box, i, n, {kY, kZ, kT, kX}, "RoDPart");
}

QelRegionOfDefinition* QelRoDRect::RoDHorizontalPart(int i, int n) const {
    return Part(m_Box, i, n, {kY, kZ, kT}, "RoDHorizontalPart");
}

QelRegionOfDefinition* QelRoDRect::RoDVerticalPart(int i, int n) const {
    return Part(m_Box, i, n, {kX, kZ, kT}, "RoDVerticalPart");
}

// Frame filling, line by line: a line of the widened box outside this box in y, z or t is
// filled whole; one inside is filled on both sides of the box's x range.
namespace {

template <class Word>
void FillWords(unsigned char* p, std::int64_t count, const void* value) {
    // Copying through memcpy makes no demand on the alignment of p or value; the pixel's byte
    // pattern is repeated.
    Word w;
    std::memcpy(&w, value, sizeof(Word));
    Word* q = reinterpret_cast<Word*>(p);
    for (std::int64_t i = 0; i < count; ++i) std::memcpy(q + i, &w, sizeof(Word));
}

void FillPixels(unsigned char* p, std::int64_t count, int pixSz, const void* value) {
    if (count <= 0) return;
    switch (pixSz) {
        case 1:
            std::memset(p, *static_cast<const unsigned char*>(value), count);
            break;
        case 2:
            FillWords<std::uint16_t>(p, count, value);
            break;
        case 4:
            FillWords<std::uint32_t>(p, count, value);
            break;
        case 8:
            FillWords<std::uint64_t>(p, count, value);
            break;
        default:
            // Other pixel sizes are copied one pixel at a time.
            for (std::int64_t i = 0; i < count; ++i) std::memcpy(p + i * pixSz, value, pixSz);
    }
}

}  // namespace

// The outer box is computed in 64 bits. PixelAddress is unchecked, so the raster must cover the
// box widened by frame on every axis and its channels 0..CSz-1.
void QelRoDRect::DrawOutFrame(const QelRaster& raster, const QelRect& frame,
                              const void* value) const {
    const QelRect& b = m_Box;
    const std::int64_t obx = std::int64_t(b.BeginX) - frame.BeginX;
    const std::int64_t oby = std::int64_t(b.BeginY) - frame.BeginY;
    const std::int64_t obz = std::int64_t(b.BeginZ) - frame.BeginZ;
    const std::int64_t obt = std::int64_t(b.BeginT) - frame.BeginT;
    const std::int64_t oex = std::int64_t(b.EndX) + frame.EndX;
    const std::int64_t oey = std::int64_t(b.EndY) + frame.EndY;
    const std::int64_t oez = std::int64_t(b.EndZ) + frame.EndZ;
    const std::int64_t oet = std::int64_t(b.EndT) + frame.EndT;
    const int pixSz = raster.GetPixSz();
    const auto fill = [&](std::int64_t x0, std::int64_t x1, std::int64_t y, std::int64_t z,
                          std::int64_t t, int c) {
        // Happens when a margin is zero or negative: frame BeginX 0 gives obx = BeginX, and the
        // left fill ends at BeginX-1.
        if (x0 > x1) return;
        auto* p = static_cast<unsigned char*>(
            raster.PixelAddress(static_cast<int>(x0), static_cast<int>(y), static_cast<int>(z),
                                static_cast<int>(t), c));
        FillPixels(p, x1 - x0 + 1, pixSz, value);
    };
    for (int c = 0; c < raster.GetCSz(); ++c)
        for (std::int64_t t = obt; t <= oet; ++t)
            for (std::int64_t z = obz; z <= oez; ++z)
                for (std::int64_t y = oby; y <= oey; ++y) {
                    // A line inside the box in y, z and t keeps its x range from BeginX to EndX
                    // untouched.
                    const bool inside = b.BeginY <= y && y <= b.EndY && b.BeginZ <= z &&
                                        z <= b.EndZ && b.BeginT <= t && t <= b.EndT;
                    if (!inside) {
                        fill(obx, oex, y, z, t, c);
                    } else {
                        // The clamps keep each margin from crossing the box. For box x 0..9 and
                        // frame 2 and 3, the left fill is -2..-1 and the right fill is 10..12.
                        fill(obx, std::min<std::int64_t>(oex, std::int64_t(b.BeginX) - 1), y, z, t,
                             c);
                        fill(std::max<std::int64_t>(obx, std::int64_t(b.EndX) + 1), oex, y, z, t,
                             c);
                    }
                }
}

QelRoDRef::QelRoDRef(int bx, int by, int bz, int bt, int ex, int ey, int ez, int et)
    : QelRoDRef(NewBox(bx, by, bz, bt, ex, ey, ez, et)) {}

QelRoDRef::QelRoDRef(const QelRect& box) : QelRoDRef(new QelRoDRect(box)) {}

QelRegionOfDefinition* QelMorvelCreateRoDRect(int bx, int by, int bz, int bt, int ex, int ey,
                                              int ez, int et) {
    QelRegionOfDefinition* box = NewBox(bx, by, bz, bt, ex, ey, ez, et);
    // The caller receives the box already holding one reference and must release it.
    box->Link();
    return box;
}
