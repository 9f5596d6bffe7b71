// The example pipeline, shared by the application (examples/app) and the tour's interpreter
// library (examples/tour): Gaussian smoothing, Otsu's threshold of the smoothed histogram, a
// 3 x 3 dilation, the regions labelled in 8-connectivity and measured (area, mean grey, centre).
#pragma once

#include <cstdio>
#include <ostream>

#include "imaging/core/globals.h"
#include "imaging/core/image.h"
#include "imaging/ops/drawing/shapes.h"
#include "imaging/ops/gaussian/gaussian_filters.h"
#include "imaging/ops/morphology/box.h"
#include "imaging/ops/regions/label_geometry.h"
#include "imaging/ops/regions/region_label.h"
#include "imaging/ops/regions/region_stats.h"
#include "imaging/ops/stats/histogram.h"
#include "imaging/ops/watershed/histogram_thresholds.h"
#include "imaging/ops/watershed/thresholds.h"

namespace example {

struct Pipeline {
    QelImage<QelByte> picture, smooth;
    QelImage<QelLong> histogram;  // 256 levels of the smoothed picture
    int threshold = 0;
    QelImage<QelBool> mask;
    QelImage<QelLong> labels;
    QelImage<QelLong> area;     // indexed by label (x)
    QelImage<QelReal> mean;     // likewise, the mean grey of the picture
    QelImage<QelReal> centres;  // likewise, channels 0 and 1: the mean x and y
    int first = 1, last = 0;    // the labels
};

// Four bright discs of different greys on a shaded ground, 256 x 192.
inline QelImage<QelByte> MadePicture() {
    QelImage<QelByte> picture(QelRect{0, 0, 0, 0, 255, 191, 0, 0}, 1, QelByte{0});
    for (int y = 0; y <= 191; ++y) {
        for (int x = 0; x <= 255; ++x) picture(x, y, 0, 0, 0) = QelByte(30 + x / 8);
    }
    const struct {
        int x, y, r, grey;
    } discs[] = {{50, 50, 20, 220}, {140, 60, 28, 180}, {210, 140, 18, 240}, {80, 140, 24, 200}};
    for (const auto& d : discs) {
        QelDrawFilledCircle<QelByte>(picture, QelBasePoint<int>{d.x, d.y, 0, 0}, d.r,
                                     QelByte(d.grey), 0);
    }
    return picture;
}

// The pipeline on a one-channel picture.
inline Pipeline Run(const QelImage<QelByte>& picture) {
    Pipeline p;
    p.picture = picture;
    p.smooth = QelGaussianSmooth<QelByte>(picture, 2.0, 6);
    p.histogram = QelHistogram(p.smooth, 256, QelByte{0}, QelByte{255});
    p.threshold = QelHistogramOtsu(p.histogram);
    p.mask = QelDilate<QelBool>(QelThr<QelByte>(p.smooth, QelByte(p.threshold)),
                                QelRect{-1, -1, 0, 0, 1, 1, 0, 0});
    p.labels = QelRegionLabel(p.mask, QelCon8);
    p.area = QelRegionArea(p.labels);
    if (p.area.GetRoD().EmptyP()) return p;
    p.first = p.area.GetRoD().Begin().x;
    p.last = p.area.GetRoD().End().x;
    p.mean = QelRegionMean<QelByte>(p.labels, picture);
    p.centres = QelRegionGravityCenter(p.labels);
    return p;
}

inline void PrintSummary(std::ostream& out, const Pipeline& p, const char* name) {
    const QelBasePoint<int> size = p.picture.GetRoD().End();
    char line[160];
    std::snprintf(line, sizeof line,
                  "picture %s: %d x %d\nthreshold %d (Otsu of the smoothed "
                  "histogram)\nregions %d\n",
                  name, size.x + 1, size.y + 1, p.threshold, p.last - p.first + 1);
    out << line;
    for (int label = p.first; label <= p.last; ++label) {
        std::snprintf(line, sizeof line, "  region %d: area %d, mean %.2f, centre (%.1f, %.1f)\n",
                      label, p.area.GetPixel(label, 0, 0, 0, 0), p.mean.GetPixel(label, 0, 0, 0, 0),
                      p.centres.GetPixel(label, 0, 0, 0, 0), p.centres.GetPixel(label, 0, 0, 0, 1));
        out << line;
    }
}

}  // namespace example
