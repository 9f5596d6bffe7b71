// Linear algebra on KvMatrix: Gaussian elimination with partial pivoting, inverses, determinant
// and the norm of a vector. Exact zeros are the only singularity tests: a system that is
// singular only at its last pivot gives non-finite values, not an exception. Everything runs on
// the calling thread; refusals throw KvException.
#pragma once

#include "matrix/matrix.h"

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
