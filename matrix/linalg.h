// Linear algebra on KvMatrix: Gaussian elimination with partial pivoting, inverses, determinant,
// the norm of a vector and plane affine transforms fitted to point pairs. Exact zeros are the only
// singularity tests: a system that is singular only at its last pivot gives non-finite values, not
// an exception. Everything runs on the calling thread; refusals throw KvException.
#pragma once

#include <vector>

#include "matrix/matrix.h"
#include "services/book/geometry.h"

// Solves m (n x n) * x = b (n x k) for the n x k matrix x.
KvMatrix KvSolveGauss(const KvMatrix& m, const KvMatrix& b);
// m is n x (n + k), a system and its k right-hand columns. m is left eliminated.
KvMatrix KvSolveGauss(KvMatrix& m);

// LU decomposition (Crout, implicit pivoting). A zero pivot becomes 1e-20 and a zero row is
// written to the trace log, so a singular matrix gives huge or non-finite values.
KvMatrix KvInverse(const KvMatrix& a);
// Gauss-Jordan; prints its three stages on the standard output.
KvMatrix KvInverseGauss(const KvMatrix& a);

double KvDeterminant(const KvMatrix& a);
// Euclidean norm of a 1 x n or n x 1 matrix.
double KvModule(const KvMatrix& a);

// The 2 x 3 affine transform [[a, b, c], [d, e, f]], (x, y) -> (a x + b y + c, d x + e y + f),
// taking each input point to its output point: two pairs give the rotation, uniform scale and
// translation that maps the first segment onto the second; more pairs the least-squares fit.
KvMatrix KvCalcAfineTransform(std::vector<KvPoint> in, std::vector<KvPoint> out);
// Applies a transform of at least 2 x 3 to a point.
KvPoint KvApplyAfineTransform(const KvMatrix& m, KvPoint p);
