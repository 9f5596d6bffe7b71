/*
 * Implements points and rectangles of doubles, and the affine view transform that maps world
 * coordinates to device pixels. Integer conversions of all three go through detail::DeviceInt. The
 * transform keeps its forward matrix m_A and its inverse m_B in step. Translate, Scale and Rotate
 * each act on m_A after the current map, and patch m_B with the matching inverse step applied
 * before it, so no matrix is ever inverted. SetViewPort chains these steps to fit a world
 * rectangle to a device one. Send and Recv move the twelve doubles over the display link as
 * little-endian bytes.
 */
#include "services/book/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "services/kernel/display_link.h"

using detail::DeviceInt;

// ---- KvPoint

KvPoint::KvPoint() {}
KvPoint::KvPoint(double px, double py) : x(px), y(py) {}
KvPoint::KvPoint(const CPoint& p) : x(p.x), y(p.y) {}
KvPoint::KvPoint(const KvPoint& p) = default;
KvPoint& KvPoint::operator=(const KvPoint& p) = default;

KvPoint::operator CPoint() const {
    return CPoint(DeviceInt(x), DeviceInt(y));
}

KvPoint KvPoint::operator+(const KvPoint& p) const {
    return KvPoint(x + p.x, y + p.y);
}
KvPoint KvPoint::operator-(const KvPoint& p) const {
    return KvPoint(x - p.x, y - p.y);
}
KvPoint KvPoint::operator-() const {
    return KvPoint(-x, -y);
}

KvPoint KvPoint::operator+=(const KvPoint& p) {
    x += p.x;
    y += p.y;
    return *this;
}

KvPoint KvPoint::operator-=(const KvPoint& p) {
    x -= p.x;
    y -= p.y;
    return *this;
}

KvPoint KvPoint::operator*=(double s) {
    x *= s;
    y *= s;
    return *this;
}

KvPoint KvPoint::operator/=(double s) {
    x /= s;
    y /= s;
    return *this;
}

double KvPoint::operator*(const KvPoint& p) const {
    return x * p.x + y * p.y;
}
bool KvPoint::operator==(const KvPoint& p) const {
    return x == p.x && y == p.y;
}
bool KvPoint::operator!=(const KvPoint& p) const {
    return !(*this == p);
}
double KvPoint::Module() const {
    return std::sqrt(x * x + y * y);
}

// ---- KvRect

KvRect::KvRect() {}
KvRect::KvRect(double px0, double py0, double px1, double py1)
    : x0(px0), y0(py0), x1(px1), y1(py1) {}
KvRect::KvRect(const KvPoint& p0, const KvPoint& p1) : x0(p0.x), y0(p0.y), x1(p1.x), y1(p1.y) {}
KvRect::KvRect(const CRect& r) : x0(r.left), y0(r.top), x1(r.right), y1(r.bottom) {}
KvRect::KvRect(const KvRect& r) = default;
KvRect& KvRect::operator=(const KvRect& r) = default;

KvRect::operator CRect() const {
    return CRect(DeviceInt(x0), DeviceInt(y0), DeviceInt(x1), DeviceInt(y1));
}

void KvRect::SetRectEmpty() {
    x0 = 1;
    y0 = 1;
    x1 = 0;
    y1 = 0;
}

bool KvRect::EmptyP() const {
    // A zero-width rectangle (x0 == x1) is not empty here, yet PtInRect holds for no point in it.
    return x0 > x1 || y0 > y1;
}

KvRect KvRect::operator|(const KvRect& r) const {
    // Empty operands are returned before min and max, so (1, 1, 0, 0) | (5, 5, 6, 6) gives (5, 5,
    // 6, 6), not (1, 1, 6, 6).
    if (EmptyP()) return r;
    if (r.EmptyP()) return *this;
    return KvRect(std::min(x0, r.x0), std::min(y0, r.y0), std::max(x1, r.x1), std::max(y1, r.y1));
}

KvRect& KvRect::operator|=(const KvRect& r) {
    return *this = *this | r;
}

KvRect KvRect::operator&(const KvRect& r) const {
    // Disjoint operands give a reversed result: (0, 0, 1, 1) & (2, 2, 3, 3) is (2, 2, 1, 1), which
    // EmptyP reports as empty.
    return KvRect(std::max(x0, r.x0), std::max(y0, r.y0), std::min(x1, r.x1), std::min(y1, r.y1));
}

KvRect& KvRect::operator&=(const KvRect& r) {
    return *this = *this & r;
}

// Turns an empty rectangle with reversed corners into a non-empty one: (1, 1, 0, 0) becomes (0, 0,
// 1, 1).
void KvRect::NormalizeRect() {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
}

bool KvRect::PtInRect(KvPoint p) const {
    return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1;
}
double KvRect::Area() const {
    // Negative when one axis is reversed, positive again when both are.
    return (y1 - y0) * (x1 - x0);
}
double KvRect::Width() const {
    return x1 - x0;
}
double KvRect::Height() const {
    return y1 - y0;
}

bool KvRect::operator==(const KvRect& r) const {
    return x0 == r.x0 && y0 == r.y0 && x1 == r.x1 && y1 == r.y1;
}

bool KvRect::operator!=(const KvRect& r) const {
    return !(*this == r);
}

// ---- KvViewTransform

KvViewTransform::KvViewTransform() {
    SetIdentity();
}
KvViewTransform::KvViewTransform(const KvViewTransform& t) = default;

KvViewTransform KvViewTransform::operator=(const KvViewTransform& t) {
    // Each 2x3 array is copied as six contiguous doubles in row order.
    std::copy(&t.m_A[0][0], &t.m_A[0][0] + 6, &m_A[0][0]);
    std::copy(&t.m_B[0][0], &t.m_B[0][0] + 6, &m_B[0][0]);
    return *this;
}

void KvViewTransform::SetIdentity() {
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 3; ++j) {
            m_A[i][j] = i == j ? 1.0 : 0.0;
            // Both matrices become [[1, 0, 0], [0, 1, 0]], the identity map and its own inverse.
            m_B[i][j] = i == j ? 1.0 : 0.0;
        }
    }
}

double KvViewTransform::operator()(int i, int j) const {
    return m_A[i][j];
}
double KvViewTransform::GetT(int i, int j) const {
    return m_A[i][j];
}
double KvViewTransform::GetIT(int i, int j) const {
    return m_B[i][j];
}

// The forward map adds to its offset column. The inverse must subtract d before applying the old
// inverse, so b02 loses b00·dx + b01·dy. From the identity, Translate(3, 4) gives a02 = 3 and b02
// = -3.
void KvViewTransform::Translate(double dx, double dy) {
    m_A[0][2] += dx;
    m_A[1][2] += dy;
    m_B[0][2] -= m_B[0][0] * dx + m_B[0][1] * dy;
    m_B[1][2] -= m_B[1][0] * dx + m_B[1][1] * dy;
}

void KvViewTransform::Translate(const CPoint& d) {
    Translate(d.x, d.y);
}

void KvViewTransform::Scale(double s) {
    // Scaling after the map multiplies whole forward rows, offsets included. The inverse divides
    // the point by s first, so only its linear columns change. After Translate(3, 4), Scale(2)
    // gives x' = 2x + 6, and the inverse x = 0.5x' - 3 keeps b02 = -3.
    for (auto& row : m_A) {
        for (double& a : row) a *= s;
    }
    m_B[0][0] /= s;
    m_B[0][1] /= s;
    m_B[1][0] /= s;
    m_B[1][1] /= s;
}

void KvViewTransform::Scale(double sx, double sy) {
    // sx scales the x' row, so inverse column 0 is divided by sx and column 1 by sy.
    for (double& a : m_A[0]) a *= sx;
    for (double& a : m_A[1]) a *= sy;
    m_B[0][0] /= sx;
    m_B[1][0] /= sx;
    m_B[0][1] /= sy;
    m_B[1][1] /= sy;
}

void KvViewTransform::SetScale(double s) {
    // Dividing by |a00| and then scaling makes a00 equal ±s, keeping its sign.
    Scale(s / std::fabs(m_A[0][0]));
}

void KvViewTransform::Rotate(double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Each forward column (a0j, a1j) is rotated by the angle. The inverse undoes the rotation
    // first, so each row of m_B is mixed with the cosine and sine of -angle.
    for (int j = 0; j < 3; ++j) {
        const double a0 = m_A[0][j];
        const double a1 = m_A[1][j];
        m_A[0][j] = a0 * c - a1 * s;
        m_A[1][j] = a1 * c + a0 * s;
    }
    const double ci = std::cos(-angle);
    const double si = std::sin(-angle);
    for (auto& row : m_B) {
        const double b0 = row[0];
        const double b1 = row[1];
        row[0] = b0 * ci + b1 * si;
        row[1] = b1 * ci - b0 * si;
    }
}

void KvViewTransform::Compose(const KvViewTransform& t) {
    double a[2][3];
    double b[2][3];
    // Results go to a and b first because each new element reads several old ones. This also lets
    // t be *this.
    for (int i = 0; i < 2; ++i) {
        // A' = A·T
        a[i][0] = m_A[i][0] * t.m_A[0][0] + m_A[i][1] * t.m_A[1][0];
        a[i][1] = m_A[i][0] * t.m_A[0][1] + m_A[i][1] * t.m_A[1][1];
        a[i][2] = m_A[i][0] * t.m_A[0][2] + m_A[i][1] * t.m_A[1][2] + m_A[i][2];
        // B' = T⁻¹·B, from t's stored inverse
        b[i][0] = t.m_B[i][0] * m_B[0][0] + t.m_B[i][1] * m_B[1][0];
        b[i][1] = t.m_B[i][0] * m_B[0][1] + t.m_B[i][1] * m_B[1][1];
        b[i][2] = t.m_B[i][0] * m_B[0][2] + t.m_B[i][1] * m_B[1][2] + t.m_B[i][2];
    }
    std::copy(&a[0][0], &a[0][0] + 6, &m_A[0][0]);
    std::copy(&b[0][0], &b[0][0] + 6, &m_B[0][0]);
}

// For device (0, 0, 200, 100) and world (0, 0, 10, 10), sx is 20 and sy is 10. keepAspect makes
// both 10, and the x offset is (200 - 100)·0.5 = 50, so world x from 0 to 10 lands on device x
// from 50 to 150.
void KvViewTransform::SetViewPort(const CRect& device, const KvRect& world, bool keepAspect,
                                  double maxScale) {
    const double ww = world.x1 - world.x0;
    const double wh = world.y1 - world.y0;
    const int dw = device.right - device.left;
    const int dh = device.bottom - device.top;
    // A zero or reversed world extent is divided by 1e-100 instead, giving a huge scale that
    // maxScale may then cap.
    double sx = dw / std::max(ww, 1e-100);
    double sy = dh / std::max(wh, 1e-100);
    if (maxScale != 0) {
        sx = std::min(maxScale, sx);
        sy = std::min(maxScale, sy);
    }
    if (keepAspect) {
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        // Signs are kept, so an axis flipped by a device extent with bottom above top stays
        // flipped.
        sx = sx > 0 ? m : -m;
        sy = sy > 0 ? m : -m;
    }
    // The steps run in order, each acting after the previous: move the world origin to 0, scale,
    // then centre.
    SetIdentity();
    Translate(-world.x0, -world.y0);
    Scale(sx, sy);
    // Centred on the raw extents, even where the scale divided by the 1e-100 floor.
    Translate(device.left + (dw - ww * sx) * 0.5, device.top + (dh - wh * sy) * 0.5);
}

KvPoint KvViewTransform::Apply(const KvPoint& p) const {
    return KvPoint(m_A[0][0] * p.x + m_A[0][1] * p.y + m_A[0][2],
                   m_A[1][0] * p.x + m_A[1][1] * p.y + m_A[1][2]);
}

KvPoint KvViewTransform::Apply(double x, double y) const {
    return KvPoint(ApplyX(x, y), ApplyY(x, y));
}

int KvViewTransform::ApplyX(double x, double y) const {
    return DeviceInt(m_A[0][0] * x + m_A[0][1] * y + m_A[0][2]);
}

int KvViewTransform::ApplyY(double x, double y) const {
    return DeviceInt(m_A[1][0] * x + m_A[1][1] * y + m_A[1][2]);
}

int KvViewTransform::ApplyX(const KvPoint& p) const {
    return ApplyX(p.x, p.y);
}
int KvViewTransform::ApplyY(const KvPoint& p) const {
    return ApplyY(p.x, p.y);
}
double KvViewTransform::ApplySize(double s) const {
    // Uses a00 alone: after Scale(2, 3), a size of 5 becomes 10.
    return s * m_A[0][0];
}

KvPoint KvViewTransform::InvApply(const KvPoint& p) const {
    return InvApply(p.x, p.y);
}

KvPoint KvViewTransform::InvApply(double x, double y) const {
    return KvPoint(InvApplyX(x, y), InvApplyY(x, y));
}

double KvViewTransform::InvApplyX(const KvPoint& p) const {
    return InvApplyX(p.x, p.y);
}
double KvViewTransform::InvApplyY(const KvPoint& p) const {
    return InvApplyY(p.x, p.y);
}

double KvViewTransform::InvApplyX(double x, double y) const {
    return m_B[0][0] * x + m_B[0][1] * y + m_B[0][2];
}

double KvViewTransform::InvApplyY(double x, double y) const {
    return m_B[1][0] * x + m_B[1][1] * y + m_B[1][2];
}

double KvViewTransform::InvApplySize(double s) const {
    // Uses b00 alone, the inverse counterpart of ApplySize.
    return s * m_B[0][0];
}

void KvViewTransform::Send(KvSocket socket) const {
    // One send of all 96 bytes.
    unsigned char bytes[12 * 8];
    const double* values[2] = {&m_A[0][0], &m_B[0][0]};
    // i / 6 picks m_A or m_B, and i % 6 picks the element in row order: i = 7 is b01. Shifting the
    // copied bits writes the low byte first on any host.
    for (int i = 0; i < 12; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, values[i / 6] + i % 6, 8);
        for (int k = 0; k < 8; ++k) bytes[8 * i + k] = static_cast<unsigned char>(bits >> (8 * k));
    }
    KvSend(socket, bytes, sizeof bytes);
}

void KvViewTransform::Recv(KvSocket socket) {
    unsigned char bytes[12 * 8];
    KvRecv(socket, bytes, sizeof bytes);
    double* values[2] = {&m_A[0][0], &m_B[0][0]};
    for (int i = 0; i < 12; ++i) {
        std::uint64_t bits = 0;
        // Rebuilds each 64-bit pattern low byte first, the reverse of Send, and only then copies
        // it into place.
        for (int k = 0; k < 8; ++k) bits |= std::uint64_t{bytes[8 * i + k]} << (8 * k);
        std::memcpy(values[i / 6] + i % 6, &bits, 8);
    }
}
