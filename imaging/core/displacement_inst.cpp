// The exported displacement arrays: the entries' arrays, the equal-pixel builders and the value
// and address arrays of every pixel type they take.
#include "imaging/core/displacement_impl.h"

template class QelArray<QelDisplacementVector>;
template class detail::DisplacementEntries<std::int64_t>;
template class detail::DisplacementEntries<QelDisplacementVector>;
QEL_DISPLACEMENT_EQUAL(, QelBool);
QEL_DISPLACEMENT_EQUAL(, QelByte);
QEL_DISPLACEMENT_EQUAL(, QelShort);
QEL_DISPLACEMENT_EQUAL(, QelLong);
QEL_DISPLACEMENT_PAYLOAD(, QelBool);
QEL_DISPLACEMENT_PAYLOAD(, QelByte);
QEL_DISPLACEMENT_PAYLOAD(, QelShort);
QEL_DISPLACEMENT_PAYLOAD(, QelLong);
QEL_DISPLACEMENT_PAYLOAD(, QelSReal);
QEL_DISPLACEMENT_PAYLOAD(, QelReal);
