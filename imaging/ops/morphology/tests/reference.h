// Per-pixel references for the dilation and erosion tests: the scans and folds of the
// operations written pixel by pixel, in the shift order they are defined in, without any of the
// library's window machinery. Slow; for small images.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/ops/stats/extrema.h"

namespace ref {

template <class T>
using S = QelStoredPixel<T>;

struct Shift {
    int x, y, z, t;
};

// A dense copy of an image's region: value(p, c) as stored, and whether p lies in it.
template <class T>
struct Dense {
    QelRect box{};
    int csz = 0;
    bool empty = true;
    std::vector<S<T>> v;

    explicit Dense(const QelImage<T>& image) : box(image.GetRoD().Rect()), csz(image.GetCSz()) {
        empty = image.GetRoD().EmptyP();
        if (empty) return;
        v.resize(Size() * csz);
        for (int c = 0; c < csz; ++c)
            for (int t = box.BeginT; t <= box.EndT; ++t)
                for (int z = box.BeginZ; z <= box.EndZ; ++z)
                    for (int y = box.BeginY; y <= box.EndY; ++y)
                        for (int x = box.BeginX; x <= box.EndX; ++x) {
                            const T& p = image(x, y, z, t, c);
                            std::memcpy(&At(x, y, z, t, c), &p, sizeof(S<T>));
                        }
    }
    std::size_t Size() const {
        return std::size_t(box.EndX - box.BeginX + 1) * (box.EndY - box.BeginY + 1) *
               (box.EndZ - box.BeginZ + 1) * (box.EndT - box.BeginT + 1);
    }
    bool In(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t) const {
        return !empty && box.BeginX <= x && x <= box.EndX && box.BeginY <= y && y <= box.EndY &&
               box.BeginZ <= z && z <= box.EndZ && box.BeginT <= t && t <= box.EndT;
    }
    S<T>& At(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t, int c) {
        const std::int64_t w = box.EndX - box.BeginX + 1, h = box.EndY - box.BeginY + 1,
                           d = box.EndZ - box.BeginZ + 1, f = box.EndT - box.BeginT + 1;
        return v[((((c * f) + (t - box.BeginT)) * d + (z - box.BeginZ)) * h + (y - box.BeginY)) *
                     w +
                 (x - box.BeginX)];
    }
    const S<T>& At(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t t, int c) const {
        return const_cast<Dense*>(this)->At(x, y, z, t, c);
    }
    // An image over the box (or the empty image) with these pixels.
    QelImage<T> Image() const {
        if (empty) return QelImage<T>(QelRoDRef(new QelRoDRect()), csz, QelUndefinedPixels<T>());
        return QelImage<T>(box, csz, reinterpret_cast<const T*>(v.data()));
    }
};

// The true pixels of an element in its sweep order.
inline std::vector<Shift> Shifts(const QelImage<QelBool>& e) {
    std::vector<Shift> out;
    const QelRect b = e.GetRoD().Rect();
    if (e.GetRoD().EmptyP()) return out;
    for (int t = b.BeginT; t <= b.EndT; ++t)
        for (int z = b.BeginZ; z <= b.EndZ; ++z)
            for (int y = b.BeginY; y <= b.EndY; ++y)
                for (int x = b.BeginX; x <= b.EndX; ++x)
                    if (reinterpret_cast<const unsigned char&>(e(x, y, z, t, 0)) != 0)
                        out.push_back({x, y, z, t});
    return out;
}

// A full element over a box of shifts.
inline QelImage<QelBool> FullElement(const QelRect& box) {
    return QelImage<QelBool>(box, 1, true);
}

template <class V>
bool Better(V v, V held, bool max) {
    return max ? v > held : v < held;
}

// The plain forms' direct scan: first shift starts, only a strictly better value replaces.
// reflected reads p - b. normalise: the bool counting forms' 0 or 1.
template <class T>
QelImage<T> Plain(const QelImage<T>& in, const QelImage<QelBool>& element, bool max, bool reflected,
                  bool normalise = false) {
    const Dense<T> src(in);
    const QelRect eb = element.GetRoD().Rect();
    const std::vector<Shift> b = Shifts(element);
    const int sg = reflected ? -1 : 1;
    Dense<T> out(in);
    const std::int64_t eb0[4] = {eb.BeginX, eb.BeginY, eb.BeginZ, eb.BeginT};
    const std::int64_t ee0[4] = {eb.EndX, eb.EndY, eb.EndZ, eb.EndT};
    const std::int64_t ib[4] = {src.box.BeginX, src.box.BeginY, src.box.BeginZ, src.box.BeginT};
    const std::int64_t ie[4] = {src.box.EndX, src.box.EndY, src.box.EndZ, src.box.EndT};
    std::int64_t rb[4], re[4];
    bool empty = src.empty;
    for (int a = 0; a < 4; ++a) {
        rb[a] = reflected ? ib[a] + ee0[a] : ib[a] - eb0[a];
        re[a] = reflected ? ie[a] + eb0[a] : ie[a] - ee0[a];
        empty |= rb[a] > re[a];
    }
    out.empty = empty;
    if (empty) return out.Image();
    out.box = QelRect{int(rb[0]), int(rb[1]), int(rb[2]), int(rb[3]),
                      int(re[0]), int(re[1]), int(re[2]), int(re[3])};
    out.v.assign(out.Size() * out.csz, 0);
    for (int c = 0; c < src.csz; ++c)
        for (std::int64_t t = rb[3]; t <= re[3]; ++t)
            for (std::int64_t z = rb[2]; z <= re[2]; ++z)
                for (std::int64_t y = rb[1]; y <= re[1]; ++y)
                    for (std::int64_t x = rb[0]; x <= re[0]; ++x) {
                        S<T> h{};
                        for (std::size_t k = 0; k < b.size(); ++k) {
                            const S<T> v = src.At(x + sg * b[k].x, y + sg * b[k].y, z + sg * b[k].z,
                                                  t + sg * b[k].t, c);
                            if (k == 0 || Better(v, h, max)) h = v;
                        }
                        if (normalise) h = h != 0;
                        out.At(x, y, z, t, c) = h;
                    }
    return out.Image();
}

// The in-place folds: a maximum never takes a NaN; a double minimum takes v unless v >= d.
template <class V>
V Fold(V d, V v, bool max) {
    if (max) return v > d ? v : d;
    if constexpr (std::is_floating_point_v<V>)
        return v >= d ? d : v;
    else
        return v < d ? v : d;
}

// The region-keeping forms by an element: the start (own value when the element holds its
// origin, else the input's minimum or maximum), then one fold per true pixel.
template <class T>
QelImage<T> Keeping(const QelImage<T>& in, const QelImage<QelBool>& element, bool max,
                    bool reflected) {
    const Dense<T> src(in);
    Dense<T> out(in);
    const bool origin = element.GetRoD().InP(0, 0, 0, 0) &&
                        reinterpret_cast<const unsigned char&>(element(0, 0, 0, 0, 0)) != 0;
    S<T> start{};
    if (!origin) {
        const T v = max ? QelMin(in) : QelMax(in);
        std::memcpy(&start, &v, sizeof start);
    }
    const std::vector<Shift> b = Shifts(element);
    const int sg = reflected ? -1 : 1;
    if (src.empty) return out.Image();
    const QelRect r = src.box;
    for (int c = 0; c < src.csz; ++c)
        for (int t = r.BeginT; t <= r.EndT; ++t)
            for (int z = r.BeginZ; z <= r.EndZ; ++z)
                for (int y = r.BeginY; y <= r.EndY; ++y)
                    for (int x = r.BeginX; x <= r.EndX; ++x) {
                        S<T> h = origin ? src.At(x, y, z, t, c) : start;
                        for (const Shift& s : b) {
                            const std::int64_t qx = x + sg * std::int64_t{s.x},
                                               qy = y + sg * std::int64_t{s.y},
                                               qz = z + sg * std::int64_t{s.z},
                                               qt = t + sg * std::int64_t{s.t};
                            if (src.In(qx, qy, qz, qt)) h = Fold(h, src.At(qx, qy, qz, qt, c), max);
                        }
                        out.At(x, y, z, t, c) = h;
                    }
    return out.Image();
}

// The region-keeping box forms, pass by pass as the views fold: along each axis whose range is
// not 0 ... 0, shifts s from first to last, the view moved by s read at p - s. lowestStart:
// QelDilateEx (each pass starts at T's minimum); skipZero: the erosions' classes.
template <class T>
QelImage<T> KeepingBox(const QelImage<T>& in, const QelRect& box, bool max, bool reflected,
                       bool lowestStart) {
    Dense<T> cur(in);
    if (cur.empty) return cur.Image();
    const std::int64_t bb[4] = {box.BeginX, box.BeginY, box.BeginZ, box.BeginT};
    const std::int64_t be[4] = {box.EndX, box.EndY, box.EndZ, box.EndT};
    const QelRect r = cur.box;
    for (int a = 0; a < 4; ++a) {
        if (bb[a] == 0 && be[a] == 0) continue;
        const std::int64_t first = reflected ? bb[a] : -be[a], last = reflected ? be[a] : -bb[a];
        Dense<T> next = cur;
        for (int c = 0; c < cur.csz; ++c)
            for (int t = r.BeginT; t <= r.EndT; ++t)
                for (int z = r.BeginZ; z <= r.EndZ; ++z)
                    for (int y = r.BeginY; y <= r.EndY; ++y)
                        for (int x = r.BeginX; x <= r.EndX; ++x) {
                            S<T> h = lowestStart ? std::numeric_limits<S<T>>::lowest()
                                                 : cur.At(x, y, z, t, c);
                            for (std::int64_t s = first; s <= last; ++s) {
                                if (!max && s == 0) continue;
                                std::int64_t q[4] = {x, y, z, t};
                                q[a] -= s;
                                if (cur.In(q[0], q[1], q[2], q[3]))
                                    h = Fold(h, cur.At(q[0], q[1], q[2], q[3], c), max);
                            }
                            next.At(x, y, z, t, c) = h;
                        }
        cur = next;
    }
    return cur.Image();
}

// The source coordinates: a start as the region-keeping forms' value image, then per true
// pixel a strictly better value (a double erosion: one not greater or equal) takes the place
// and the coordinates p - b.
template <class T>
QelImage<QelLong> Coords(const QelImage<T>& in, const QelImage<QelBool>& element, bool max) {
    const Dense<T> src(in);
    const QelRect r = src.box;
    const bool origin = element.GetRoD().InP(0, 0, 0, 0) &&
                        reinterpret_cast<const unsigned char&>(element(0, 0, 0, 0, 0)) != 0;
    QelImage<QelLong> out(in.GetRoD(), 4, QelLong{0});
    if (src.empty) return out;
    S<T> start{};
    if (!origin) {
        const T v = max ? QelMin(in) : QelMax(in);
        std::memcpy(&start, &v, sizeof start);
    }
    const std::vector<Shift> b = Shifts(element);
    for (int t = r.BeginT; t <= r.EndT; ++t)
        for (int z = r.BeginZ; z <= r.EndZ; ++z)
            for (int y = r.BeginY; y <= r.EndY; ++y)
                for (int x = r.BeginX; x <= r.EndX; ++x) {
                    S<T> h = origin ? src.At(x, y, z, t, 0) : start;
                    QelLong q[4] = {x, y, z, t};
                    for (const Shift& s : b) {
                        const int qx = x - s.x, qy = y - s.y, qz = z - s.z, qt = t - s.t;
                        if (!src.In(qx, qy, qz, qt)) continue;
                        const S<T> v = src.At(qx, qy, qz, qt, 0);
                        bool take = max ? v > h : v < h;
                        if constexpr (std::is_floating_point_v<S<T>>)
                            if (!max) take = !(v >= h);
                        if (take) h = v, q[0] = qx, q[1] = qy, q[2] = qz, q[3] = qt;
                    }
                    for (int c = 0; c < 4; ++c) out(x, y, z, t, c) = q[c];
                }
    return out;
}

}  // namespace ref
