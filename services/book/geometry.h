// The geometry of display books: world points and rectangles of doubles, and the view transform
// that maps world coordinates to device pixels together with its inverse.
//
// All three are plain values (copied by assignment, no virtual members, no heap storage). Every
// conversion to integers truncates toward zero, never rounds or floors.
#pragma once

#include "services/platform/gdi.h"

// The display link's socket (services/kernel/display_link.h).
using KvSocket = int;

class KvPoint {
public:
    double x;
    double y;

    KvPoint();  // leaves both coordinates unset
    KvPoint(double px, double py);
    KvPoint(const CPoint& p);
    KvPoint(const KvPoint& p);
    KvPoint& operator=(const KvPoint& p);

    operator CPoint() const;  // each coordinate truncated toward zero (detail::DeviceInt)

    KvPoint operator+(const KvPoint& p) const;
    KvPoint operator-(const KvPoint& p) const;
    KvPoint operator-() const;
    // The assigning forms return a copy of the new value, not a reference.
    KvPoint operator+=(const KvPoint& p);
    KvPoint operator-=(const KvPoint& p);
    KvPoint operator*=(double s);
    KvPoint operator/=(double s);
    double operator*(const KvPoint& p) const;  // dot product
    bool operator==(const KvPoint& p) const;
    bool operator!=(const KvPoint& p) const;
    double Module() const;  // Euclidean length
};

// An axis-aligned rectangle (x0, y0) left-top to (x1, y1) right-bottom. No ordering holds: the
// rectangle is empty when x0 > x1 or y0 > y1; (1, 1, 0, 0) is the canonical empty one.
class KvRect {
public:
    double x0;
    double y0;
    double x1;
    double y1;

    KvRect();  // leaves all four unset
    KvRect(double px0, double py0, double px1, double py1);
    KvRect(const KvPoint& p0, const KvPoint& p1);  // no reordering
    KvRect(const CRect& r);
    KvRect(const KvRect& r);
    KvRect& operator=(const KvRect& r);

    operator CRect() const;  // each side truncated toward zero (detail::DeviceInt)

    void SetRectEmpty();
    bool EmptyP() const;
    // Union: an empty operand gives the other one (the right one when both are empty).
    KvRect operator|(const KvRect& r) const;
    KvRect& operator|=(const KvRect& r);
    // Intersection, with no test of the operands; the result may be empty.
    KvRect operator&(const KvRect& r) const;
    KvRect& operator&=(const KvRect& r);
    void NormalizeRect();
    bool PtInRect(KvPoint p) const;  // closed at the left and top, open at the right and bottom
    double Area() const;             // signed
    double Width() const;            // signed
    double Height() const;           // signed
    bool operator==(const KvRect& r) const;
    bool operator!=(const KvRect& r) const;
};

// An affine map world -> device, x' = a00·x + a01·y + a02, y' = a10·x + a11·y + a12, kept with
// its inverse x = b00·x' + b01·y' + b02, y = b10·x' + b11·y' + b12.
//
// The inverse is never computed by inverting the matrix: every change of the forward map updates
// it by the matching closed formula, so the two stay exact inverses of each other as long as no
// scale factor is zero (nothing checks that). Translate, Scale and Rotate act after the current
// map, on the device side. The twelve doubles, forward then inverse row by row, are also the
// transform's wire form.
class KvViewTransform {
public:
    KvViewTransform();  // identity
    KvViewTransform(const KvViewTransform& t);
    // Copies all twelve and returns a copy of the new value.
    KvViewTransform operator=(const KvViewTransform& t);

    void SetIdentity();
    double operator()(int i, int j) const;  // forward element a_ij, no range check
    double GetT(int i, int j) const;        // the same
    double GetIT(int i, int j) const;       // inverse element b_ij, no range check

    void Translate(double dx, double dy);
    void Translate(const CPoint& d);
    void Scale(double s);
    void Scale(double sx, double sy);
    void SetScale(double s);    // scales so that |a00| becomes s
    void Rotate(double angle);  // radians
    // This becomes the map that applies t first, then the old map (a container nests its own
    // transform inside its parent's this way).
    void Compose(const KvViewTransform& t);
    // Fits the world rectangle into the device rectangle, centred; scales are limited to maxScale
    // when it is not 0, and made equal in size (keeping their signs) when keepAspect is set.
    void SetViewPort(const CRect& device, const KvRect& world, bool keepAspect, double maxScale);

    KvPoint Apply(const KvPoint& p) const;    // exact device coordinates
    KvPoint Apply(double x, double y) const;  // each coordinate truncated toward zero
    // Device coordinates, truncated toward zero and held within reach (detail::DeviceInt).
    int ApplyX(double x, double y) const;
    int ApplyY(double x, double y) const;
    int ApplyX(const KvPoint& p) const;
    int ApplyY(const KvPoint& p) const;
    double ApplySize(double s) const;  // s·a00

    KvPoint InvApply(const KvPoint& p) const;
    KvPoint InvApply(double x, double y) const;
    double InvApplyX(const KvPoint& p) const;
    double InvApplyY(const KvPoint& p) const;
    double InvApplyX(double x, double y) const;
    double InvApplyY(double x, double y) const;
    double InvApplySize(double s) const;  // s·b00

    // The wire form: the twelve doubles, eight little-endian bytes each, forward then inverse,
    // row by row. Send throws "Error al enviar por el socket %d" when the bytes cannot be sent;
    // Recv passes on the link's receive errors and leaves the transform as it was then.
    void Send(KvSocket socket) const;
    void Recv(KvSocket socket);

private:
    double m_A[2][3];  // forward
    double m_B[2][3];  // inverse
};
