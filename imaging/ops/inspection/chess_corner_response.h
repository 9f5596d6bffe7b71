// The chessboard corner response of the second laser calibration: the image correlated with
// synthetic corner models at many pairs of edge angles, both colourings of each, keeping the
// best correlation coefficient at every pixel.
#pragma once

#include <vector>

#include "imaging/core/image.h"

namespace detail {

// An ideal chessboard corner on the box: its two edges pass through the box origin at the
// angles theta1 and theta2 (radians, from the x axis towards y); the four sectors between them
// alternate dark and bright with a logistic ramp of gain 20 across each edge, stretched to
// 0..255 (the origin, and pixels on an edge, sit half-way). Raises what the point-wise
// operations it is made of raise (an empty box: the stretch's "empty image" refusal).
QelImage<QelByte> QelChessCornerModel(const QelRect& box, double theta1, double theta2);

// The box of the models, 9 x 9 about the origin.
inline const QelRect ChessCornerModelBox{-4, -4, 0, 0, 4, 4, 0, 0};

struct ChessCornerAngles {
    double theta1, theta2;
};
// The pairs of edge angles tried, in their order: theta1 = -10°, -5°, ..., 10° (outer), theta2
// = 35°, 40°, ..., 145° (inner), each stepped by repeated addition of 5° in radians: 115 pairs.
std::vector<ChessCornerAngles> ChessCornerAngleList();

// best = -1.0 on the image's region; for every pair in order, best = QelMax(best,
// QelCorCoef(image, model)) and then the same with the model's complement ~model: the region
// shrinks by the 9 x 9 box. The same bits as those 230 calls. The models are point-symmetric
// and their correlations integer sums, which a one-channel box image in one plane lets one pass
// share over all models (each complement from the model's own sum, as 255 times the window sum
// less it); any other image takes the calls themselves, and their refusals.
QelImage<QelReal> ChessCornerResponse(const QelImage<QelByte>& image);

}  // namespace detail
