// An interpreter library for screenshots: instead of running scripts it finds the bright spots
// of a synthetic picture (five soft blobs of different heights on a flat dark ground) by their
// histogram valleys, which shows the "Labels" window and the "Histogramas" book in the host, and
// ends. With the argument "contrast" it finds them by contrast times area instead, which shows
// the "QelBrightSpotsContrast" window.
#include <cstdint>
#include <iostream>
#include <string>

#include "desk/tools/demo_blobs.h"
#include "imaging/core/globals.h"
#include "imaging/ops/spots/contrast_tree.h"
#include "imaging/ops/spots/valley_spots.h"
#include "services/kernel/interpreter.h"
#include "services/kernel/paths.h"

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    const QelImage<QelByte> picture = DemoBlobs();
    std::string name, argument;
    const bool contrast = KvGetCmdArg(name, argument) == 1 && argument == "contrast";
    const QelImage<QelLong> spots = contrast ? QelBrightSpotsContrast(picture, 2000, QelCon8)
                                             : QelBrightSpotsValley(picture, 0, QelCon8);
    *record->output << "SpotsDemo: " << DemoLargestLabel(spots) << (contrast ? " contrast" : "")
                    << " spots" << std::endl;
    return 0;
}
