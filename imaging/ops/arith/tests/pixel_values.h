// Test helpers for point-wise operators: images from literal values and back, bool pixels as
// their stored bytes (so bytes other than 0 and 1 can be written and seen), and the pool size.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/core/convert.h"
#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "services/exception.h"
#include "services/task.h"

namespace testing_pixels {

// An image over the box with the values given in sweep order (x fastest, channel outermost).
template <class T>
QelImage<T> Image(const QelRect& box, int csz, const std::vector<QelStoredPixel<T>>& values) {
    using S = QelStoredPixel<T>;
    QelImage<T> image(box, csz, static_cast<const T*>(nullptr));
    auto next = values.begin();
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<S*>(s.GetStart1()); p <= s.GetEnd1(); ++p) {
            if (next == values.end()) throw std::logic_error("too few values");
            *p = *next++;
        }
    if (next != values.end()) throw std::logic_error("too many values");
    return image;
}

// The image's pixels in sweep order.
template <class T>
std::vector<QelStoredPixel<T>> Pixels(const QelImage<T>& image) {
    using S = QelStoredPixel<T>;
    std::vector<S> values;
    for (QelGenericSweep1 s(image.GetRoD(), image.GetRaster()); s.GetStart1(); s.Next())
        for (auto* p = static_cast<const S*>(s.GetStart1()); p <= s.GetEnd1(); ++p)
            values.push_back(*p);
    return values;
}

// The message of the KvException that the call throws.
template <class Call>
std::string Message(Call&& call) {
    try {
        call();
    } catch (const KvException& e) {
        return e.what();
    }
    return "no exception";
}

// The pool size for the scope, then the automatic one again.
class PoolSize {
public:
    explicit PoolSize(int n) { KvTask::SetNThreads(n); }
    PoolSize(const PoolSize&) = delete;
    PoolSize& operator=(const PoolSize&) = delete;
    ~PoolSize() { KvTask::SetNThreads(0); }
};

}  // namespace testing_pixels
