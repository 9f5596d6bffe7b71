// An interpreter library for screenshots: instead of running scripts it segments a synthetic
// picture (five soft blobs of different heights on a flat dark ground with a faint texture) by
// graph growing member 24, which shows the region windows and the merge-score plot in the
// host, and ends.
#include <cstdint>
#include <iostream>

#include "desk/tools/demo_blobs.h"
#include "imaging/ops/reflections/graph_growing.h"
#include "services/kernel/interpreter.h"

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    const QelImage<QelLong> regions = QelReflectionsGraphGrowing24(DemoBlobs(6));
    *record->output << "GraphDemo: " << DemoLargestLabel(regions) << " regions" << std::endl;
    return 0;
}
