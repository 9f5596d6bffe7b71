// The channel checks shared by the pasting operations.
#include "imaging/ops/drawing/paste.h"

#include "services/kernel/exception.h"

namespace detail {

void CheckPasteChannels(int n, int k, int c) {
    if (c < 0) throw KvException("negative number of channel");
    if (n < k + c) throw KvException("out of channel range");
}

}  // namespace detail
