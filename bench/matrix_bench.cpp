// The matrix library beside Eigen's MatrixXd (one thread, the project's flags): the product,
// solving by elimination (KvSolveGauss against PartialPivLU::solve) and the inverse (KvInverse
// against PartialPivLU::inverse). Both sides allocate their results on every call. Run the pairs
// in one invocation, e.g. --benchmark_filter='Product|Solve|Inverse'.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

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

#define KV_EIGEN(f) f
#else
#define KV_EIGEN(f) nullptr
#endif

// Each of our cases is registered next to Eigen's, so the two run minutes apart at most on a
// shared machine.
void Pair(const char* ours, void (*kv)(benchmark::State&), const char* theirs,
          void (*eigen)(benchmark::State&), std::vector<std::int64_t> args) {
    benchmark::RegisterBenchmark(ours, kv)->Args(args)->Unit(benchmark::kMicrosecond);
    if (eigen)
        benchmark::RegisterBenchmark(theirs, eigen)->Args(args)->Unit(benchmark::kMicrosecond);
}

const bool registered = [] {
    for (std::int64_t n : {64, 256, 1024}) {
        Pair("BM_KvMatrixProduct", BM_KvMatrixProduct, "BM_EigenProduct", KV_EIGEN(BM_EigenProduct),
             {n});
    }
    for (std::int64_t n : {8, 64, 512}) {
        for (std::int64_t k : {1, 8}) {
            Pair("BM_KvSolveGauss", BM_KvSolveGauss, "BM_EigenSolve", KV_EIGEN(BM_EigenSolve),
                 {n, k});
        }
        Pair("BM_KvInverse", BM_KvInverse, "BM_EigenInverse", KV_EIGEN(BM_EigenInverse), {n});
    }
    return true;
}();

}  // namespace
