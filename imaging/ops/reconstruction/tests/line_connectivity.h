// The connectivity of the one-row examples of the area, volume and contrast tests.
#pragma once

#include "imaging/core/image.h"
#include "imaging/testing/image_test_util.h"

namespace qel_test {

// x - 1 and x + 1 are the neighbours of x.
inline QelImage<QelBool> Line() {
    return Image<QelBool>(3, 1, 1, {1, 0, 1}, -1, 0);
}

}  // namespace qel_test
