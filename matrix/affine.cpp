// Plane affine transforms fitted to point pairs.
#include <cstddef>

#include "matrix/linalg.h"
#include "services/kernel/exception.h"

namespace {

// The similarity taking in0 to out0 and the segment in0 -> in1 onto out0 -> out1. Coincident
// points give non-finite coefficients.
KvMatrix Similarity(const KvPoint& in0, const KvPoint& in1, const KvPoint& out0,
                    const KvPoint& out1) {
    // Rotation and scale come from the two segment vectors: scale is their length ratio, and
    // cosine and sine come from their dot and cross products over the length product. For example,
    // d = (1,0) and e = (0,2) give scale 2, cosine 0 and sine 1, so a = 0 and b = 2, which sends
    // (1,0) to (0,2).
    const KvPoint d = in1 - in0;
    const KvPoint e = out1 - out0;
    const double lengths = d.Module() * e.Module();
    const double scale = e.Module() / d.Module();
    const double cosine = (d * e) / lengths;
    const double sine = (d.x * e.y - d.y * e.x) / lengths;
    const double a = scale * cosine;
    const double b = scale * sine;
    KvMatrix t(2, 3);
    t(0, 0) = a;
    t(0, 1) = -b;
    // The translation is whatever is left after rotating and scaling in0, so that in0 lands
    // exactly on out0.
    t(0, 2) = out0.x - (a * in0.x - b * in0.y);
    t(1, 0) = b;
    t(1, 1) = a;
    t(1, 2) = out0.y - (b * in0.x + a * in0.y);
    return t;
}

// Least squares through the normal equations: rows (1, x, y) against each output coordinate.
KvMatrix LeastSquares(const std::vector<KvPoint>& in, const std::vector<KvPoint>& out) {
    const int count = static_cast<int>(in.size());
    KvMatrix a(count, 3), x(count, 1), y(count, 1);
    for (int i = 0; i < count; ++i) {
        a(i, 0) = 1.0;
        a(i, 1) = in[i].x;
        a(i, 2) = in[i].y;
        x(i, 0) = out[i].x;
        y(i, 0) = out[i].y;
    }
    const KvMatrix at = KvTranspose(a);
    // p is the left pseudo-inverse of a, so cx and cy hold the coefficients (constant, x, y) that
    // minimise the squared error of each output coordinate.
    const KvMatrix p = KvInverse(at * a) * at;
    const KvMatrix cx = p * x;
    const KvMatrix cy = p * y;
    KvMatrix t(2, 3);
    // The coefficients are reordered into the row layout (x, y, constant) that
    // KvApplyAfineTransform reads.
    t(0, 0) = cx(1, 0);
    t(0, 1) = cx(2, 0);
    t(0, 2) = cx(0, 0);
    t(1, 0) = cy(1, 0);
    t(1, 1) = cy(2, 0);
    t(1, 2) = cy(0, 0);
    return t;
}

}  // namespace

KvMatrix KvCalcAfineTransform(std::vector<KvPoint> in, std::vector<KvPoint> out) {
    if (in.size() != out.size()) {
        throw KvException("KvCalcAfineTransform: different number of in/out points");
    }
    if (in.size() < 2) throw KvException("TransformTR: not enough point pairs (two or more points");
    // Exactly two pairs give the similarity; three or more are fitted by least squares.
    if (in.size() == 2) return Similarity(in[0], in[1], out[0], out[1]);
    return LeastSquares(in, out);
}

KvPoint KvApplyAfineTransform(const KvMatrix& m, KvPoint p) {
    if (m.rows < 2 || m.columns < 3) {
        throw KvException("KvApplyAfineTransform: la transformacion ha de ser 2x3 (%d x %d)",
                          m.rows, m.columns);
    }
    // Larger matrices are accepted, but only the first two rows and three columns are read.
    const double* r0 = m.rowPointers[0];
    const double* r1 = m.rowPointers[1];
    return KvPoint(r0[0] * p.x + r0[1] * p.y + r0[2], r1[0] * p.x + r1[1] * p.y + r1[2]);
}
