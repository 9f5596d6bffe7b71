// The digital circles: eight write cursors filling the octants from both ends.
#include "imaging/ops/distance/circles.h"

#include <cmath>
#include <cstdint>
#include <iostream>

#include "imaging/core/point_list.h"
#include "services/kernel/exception.h"

namespace {

// n for the radius: 0 below 0.5; refuses a NaN radius or one whose 8n points the array cannot
// hold.
int RingSize(double r, const char* name) {
    if (std::isnan(r) || r + 0.5 >= double(QelArray<QelBasePoint<int>>::MaxElements / 8 + 1))
        throw KvException("%s: radius not allowed", name);
    return r < 0.5 ? 0 : static_cast<int>(r + 0.5);
}

// Generates the circle of radius r (n = RingSize) calling put(index, x, y) once per point.
template <class Put>
void CirclePoints(double r, int n, const Put& put) {
    if (n == 0) return;
    // The cursors, in the order A to H: where each writes next and its direction.
    int at[8] = {1, 2 * n - 1, 2 * n + 1, 4 * n - 1, 4 * n + 1, 6 * n - 1, 6 * n + 1, 8 * n - 1};
    const auto write = [&](int cursor, int x, int y) {
        put(at[cursor], x, y);
        at[cursor] += cursor % 2 == 0 ? 1 : -1;
    };
    const auto octants = [&](int x, int y) {
        write(0, x, y), write(1, y, x), write(2, -y, x), write(3, -x, y);
        write(4, -x, -y), write(5, -y, -x), write(6, y, -x), write(7, x, -y);
    };
    const auto closing = [&](int x, int y) {
        write(1, y, x), write(2, -y, x), write(5, -y, -x), write(6, y, -x);
    };
    put(0, n, 0), put(2 * n, 0, n), put(4 * n, -n, 0), put(6 * n, 0, -n);
    double e = (r - n) + 1.0;
    int x = n, y = 1, k = 2;
    if (n > 1) {
        do {
            octants(x, y);
            if (2 * e > 2 * x - 1) {
                --x;
                e = e - 2 * x + 1;
                if (y >= x) {
                    closing(x, y);
                    return;
                }
                octants(x, y);
            }
            e = e + k + 1;
            ++y;
            k += 2;
        } while (y < x);
    }
    closing(x, y);
}

}  // namespace

QelArray<QelBasePoint<int>> QelCircleContinuous4ConCoordinates(double r) {
    const int n = RingSize(r, "QelCircleContinuous4ConCoordinates");
    const unsigned size = 8u * unsigned(n);
    QelArray<QelBasePoint<int>> points(size);
    CirclePoints(r, n, [&](int i, int x, int y) {
        // Every index is written once; the test keeps a fault from writing past the block.
        if (unsigned(i) < size) points[i] = QelBasePoint<int>{x, y, 0, 0};
    });
    return points;
}

QelImage<QelBool> QelDrawCircleContinuous4Con(double r) {
    const int n = RingSize(r, "QelDrawCircleContinuous4Con");
    const int c = static_cast<int>(std::ceil(r < 0 ? 0.0 : r)) + 1;
    QelImage<QelBool> image(QelRect{-c, -c, 0, 0, c, c, 0, 0}, 1, false);
    const unsigned size = 8u * unsigned(n);
    QelArray<QelBasePoint<int>> points(size);
    long long cnt = 0, rep = 0;
    CirclePoints(r, n, [&](int i, int x, int y) {
        if (unsigned(i) < size) points[i] = QelBasePoint<int>{x, y, 0, 0};
        QelBool& pixel = image(x, y, 0, 0, 0);
        rep += pixel ? 1 : 0;
        pixel = true;
        ++cnt;
    });
    std::cout << "radius=" << r << " cnt=" << cnt << " " << size << " rep=" << rep << std::endl;
    const auto step = [&](unsigned a, unsigned b) {
        const std::int64_t dx = std::int64_t{points[b].x} - points[a].x;
        const std::int64_t dy = std::int64_t{points[b].y} - points[a].y;
        const std::int64_t dz = std::int64_t{points[b].z} - points[a].z;
        const std::int64_t dt = std::int64_t{points[b].t} - points[a].t;
        return dx * dx + dy * dy + dz * dz + dt * dt;
    };
    for (unsigned i = 1; i < size; ++i)
        if (const std::int64_t s = step(i - 1, i); s != 1)
            std::cout << "error de seguimiento en " << i << " " << points[i - 1] << points[i] << " "
                      << s << std::endl;
    if (size > 0 && step(0, size - 1) != 1)
        std::cout << "error de seguimiento en cierre" << std::endl;
    return image;
}
