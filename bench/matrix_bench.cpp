// The matrix library beside Eigen's MatrixXd (one thread, the project's flags): the product,
// solving by elimination (KvSolveGauss against PartialPivLU::solve) and the inverse (KvInverse
// against PartialPivLU::inverse). Both sides allocate their results on every call. Run the pairs
// in one invocation, e.g. --benchmark_filter='Product|Solve|Inverse'.
#include <benchmark/benchmark.h>

#include <random>

#include "matrix/linalg.h"

#if KV_BENCH_EIGEN
#include <Eigen/Dense>
#endif

namespace {

// A random matrix with a heavy diagonal, so every solver meets the same well-posed problem.
KvMatrix Random(int rows, int columns, unsigned seed) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    KvMatrix m(rows, columns);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) m(i, j) = d(rng) + (i == j && rows == columns ? 4 : 0);
    }
    return m;
}

void BM_KvMatrixProduct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const KvMatrix a = Random(n, n, 1), b = Random(n, n, 2);
    for (auto _ : state) {
        KvMatrix c = a * b;
        benchmark::DoNotOptimize(c.data);
    }
}

void BM_KvSolveGauss(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const KvMatrix a = Random(n, n, 1), b = Random(n, static_cast<int>(state.range(1)), 2);
    for (auto _ : state) {
        KvMatrix x = KvSolveGauss(a, b);
        benchmark::DoNotOptimize(x.data);
    }
}

void BM_KvInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const KvMatrix a = Random(n, n, 1);
    for (auto _ : state) {
        KvMatrix x = KvInverse(a);
        benchmark::DoNotOptimize(x.data);
    }
}

BENCHMARK(BM_KvMatrixProduct)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KvSolveGauss)->ArgsProduct({{8, 64, 512}, {1, 8}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KvInverse)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);

#if KV_BENCH_EIGEN
Eigen::MatrixXd ToEigen(const KvMatrix& m) {
    Eigen::MatrixXd e(m.rows, m.columns);
    for (int i = 0; i < m.rows; ++i) {
        for (int j = 0; j < m.columns; ++j) e(i, j) = m(i, j);
    }
    return e;
}

void BM_EigenProduct(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(Random(n, n, 1)), b = ToEigen(Random(n, n, 2));
    for (auto _ : state) {
        Eigen::MatrixXd c = a * b;
        benchmark::DoNotOptimize(c.data());
    }
}

void BM_EigenSolve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(Random(n, n, 1));
    const Eigen::MatrixXd b = ToEigen(Random(n, static_cast<int>(state.range(1)), 2));
    for (auto _ : state) {
        Eigen::MatrixXd x = a.partialPivLu().solve(b);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_EigenInverse(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Eigen::MatrixXd a = ToEigen(Random(n, n, 1));
    for (auto _ : state) {
        Eigen::MatrixXd x = a.partialPivLu().inverse();
        benchmark::DoNotOptimize(x.data());
    }
}

BENCHMARK(BM_EigenProduct)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenSolve)->ArgsProduct({{8, 64, 512}, {1, 8}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EigenInverse)->Arg(8)->Arg(64)->Arg(512)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
