// The exported arrays of plain numbers; the displacement entries' arrays are instantiated with
// the displacement arrays.
#include "imaging/core/array.h"

template class QelArray<bool>;
template class QelArray<unsigned char>;
template class QelArray<short>;
template class QelArray<std::int32_t>;
template class QelArray<double>;
template class QelArray<std::int64_t>;

namespace detail {
void (*&QelSortSlot())() {
    thread_local void (*slot)() = nullptr;
    return slot;
}
}  // namespace detail
