// World coordinates over the corner grid, the filling of one cell, and the corner list.
#include "imaging/ops/inspection/chess_grid.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "imaging/ops/regions/work_stack.h"
#include "services/kernel/memory.h"

namespace {

// A corner on the work stack of ExtendCoords and the neighbour it looks at next: 0 right,
// 1 left, 2 up, 3 down. The down neighbour takes the corner's place instead of nesting.
struct ExtendFrame {
    CChessCorner* corner;
    int next;
};

void Assign(CChessCorner* c, double X, double Y) {
    c->X = X;
    c->Y = Y;
    c->spare0 = c->spare1 = 0;
}

// Euclidean distance over x, y, z and t.
double Distance(double ax, double ay, double az, double at, double bx, double by, double bz,
                double bt) {
    const double dx = bx - ax, dy = by - ay, dz = bz - az, dt = bt - at;
    return std::sqrt(dx * dx + dy * dy + dz * dz + dt * dt);
}

// The parameter along p1-p3 of the pixel: of the two roots, the one in [0, 1] when there is
// one (the smaller first), else the one nearer to that interval.
double ChooseRoot(double qa, double qb, double disc) {
    const double r = std::sqrt(disc);
    const double r1 = (-qb - r) / (2 * qa), r2 = (-qb + r) / (2 * qa);
    const double lo = r1 < r2 ? r1 : r2, hi = r1 < r2 ? r2 : r1;
    if (lo >= 0) return lo;
    if (hi <= 1) return hi;
    return -lo >= hi - 1 ? hi : lo;
}

// A pixel coordinate from a sample position moved by half a pixel, rounded down: truncation
// would do on an image at the origin, but takes the pixel a step towards 0 left of or above
// it, beyond the cell. False when it lies beyond every image (or is not a number), where the
// conversion would not be defined.
bool PixelOf(double v, int& i) {
    if (!(v >= -2147483648.0 && v < 2147483648.0)) return false;
    i = static_cast<int>(std::floor(v));
    return true;
}

}  // namespace

void ExtendCoords(CChessCorner* corner, double dx, double dy) {
    if (!corner) return;
    QelWorkStack<ExtendFrame> stack(64);
    QelWorkGuard guard(stack);
    stack.Push({corner, 0});
    while (!stack.EmptyP()) {
        ExtendFrame& f = stack.Top();
        CChessCorner* c = f.corner;
        if (f.next == 3) {
            CChessCorner* n = c->down;
            if (n && n->X == CChessCorner::Unassigned) {
                Assign(n, c->X, c->Y - dy);
                f = {n, 0};
            } else {
                stack.Pop();
            }
            continue;
        }
        CChessCorner* n = nullptr;
        double X = c->X, Y = c->Y;
        switch (f.next++) {
            case 0:
                n = c->right, X = c->X + dx;
                break;
            case 1:
                n = c->left, X = c->X - dx;
                break;
            default:
                n = c->up, Y = c->Y + dy;
                break;
        }
        if (n && n->X == CChessCorner::Unassigned) {
            Assign(n, X, Y);
            stack.Push({n, 0});  // f is not used after this: the push may move the stack
        }
    }
}

void DrawInterpolationRect(QelImage<QelReal>& calibration, const CChessCorner& p1,
                           const CChessCorner& p2, const CChessCorner& p3, const CChessCorner& p4) {
    // Regions are boxes; an empty one has its end below its begin.
    const QelRect box = calibration.GetRoD().Rect();
    const bool writable = calibration.GetCSz() >= 2 && box.BeginZ <= 0 && 0 <= box.EndZ &&
                          box.BeginT <= 0 && 0 <= box.EndT;
    const double ex = p3.x - p1.x, ey = p3.y - p1.y;
    const double fx = p4.x - p2.x, fy = p4.y - p2.y;
    const double qa = fy * ex - fx * ey;
    const double su = 0.5 / std::max(Distance(p1.x, p1.y, p1.z, p1.t, p2.x, p2.y, p2.z, p2.t),
                                     Distance(p3.x, p3.y, p3.z, p3.t, p4.x, p4.y, p4.z, p4.t));
    // Corners at infinity give steps that would never reach the end: those loops stop.
    for (double u = 0; u <= 1;) {
        const double ax = p1.x + u * (p2.x - p1.x), ay = p1.y + u * (p2.y - p1.y);
        const double az = p1.z + u * (p2.z - p1.z), at = p1.t + u * (p2.t - p1.t);
        const double bx = p3.x + u * (p4.x - p3.x), by = p3.y + u * (p4.y - p3.y);
        const double bz = p3.z + u * (p4.z - p3.z), bt = p3.t + u * (p4.t - p3.t);
        const double sv = 0.5 / Distance(ax, ay, az, at, bx, by, bz, bt);
        for (double v = 0; v <= 1;) {
            int ix, iy;
            if (PixelOf(ax + v * (bx - ax) + 0.5, ix) && PixelOf(ay + v * (by - ay) + 0.5, iy)) {
                const double px = ix, py = iy;
                const double qb =
                    (p1.x - px) * fy + (p2.y - py) * ex - (p1.y - py) * fx - (p2.x - px) * ey;
                const double qc = (p2.y - py) * (p1.x - px) - (p2.x - px) * (p1.y - py);
                double disc = qb * qb - 4 * qa * qc;
                if (disc < -1e-5) {
                    std::cout << "Discriminante negativo " << disc << " (" << px << "," << py << ")"
                              << std::endl;
                } else {
                    if (disc < 0) disc = 0;
                    const double a = std::fabs(qa) > 1e-8 ? ChooseRoot(qa, qb, disc) : -qc / qb;
                    if (a < -0.1 || a > 1.1) {
                        std::cout << "a fuera de margen " << a << " (" << px << "," << py << ")"
                                  << std::endl;
                    } else {
                        const double Px = p1.x + a * ex, Qx = p2.x + a * fx;
                        const double b = (px - Px) / (Qx - Px);
                        // A degenerate cell leaves nothing sound to write.
                        if (writable && std::isfinite(a) && std::isfinite(b) && box.BeginX <= ix &&
                            ix <= box.EndX && box.BeginY <= iy && iy <= box.EndY) {
                            const double Xp = p1.X + a * (p3.X - p1.X),
                                         Xq = p2.X + a * (p4.X - p2.X);
                            const double Yp = p1.Y + a * (p3.Y - p1.Y),
                                         Yq = p2.Y + a * (p4.Y - p2.Y);
                            calibration(ix, iy, 0, 0, 0) = Xp + b * (Xq - Xp);
                            calibration(ix, iy, 0, 0, 1) = Yp + b * (Yq - Yp);
                        }
                    }
                }
            }
            const double next = v + sv;
            if (!(next > v)) break;
            v = next;
        }
        const double next = u + su;
        if (!(next > u)) break;
        u = next;
    }
}

namespace detail {

ChessCornerList::~ChessCornerList() {
    while (m_Head) {
        CChessCorner* next = m_Head->next;
        KvFree(m_Head);
        m_Head = next;
    }
}

CChessCorner* ChessCornerList::Add(double x, double y) {
    auto* c = static_cast<CChessCorner*>(KvMAlloc(sizeof(CChessCorner)));
    *c = {x,
          y,
          0,
          0,
          CChessCorner::Unassigned,
          CChessCorner::Unassigned,
          0,
          0,
          m_Head,
          nullptr,
          nullptr,
          nullptr,
          nullptr};
    m_Head = c;
    return c;
}

}  // namespace detail
