// The parallel task pattern's cost: one batch of a trivial point-wise operation (a byte image
// plus a constant) on a small and a large image, with the pool at its automatic size and with
// one thread; and the same work as one sweep on the calling thread, to show the fixed cost.
// Arguments: the image's side, then the pool size (0: automatic).
#include <benchmark/benchmark.h>

#include "imaging/core/image.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"

namespace {

void AddConstant(const QelRoDRef& part, const QelImage<QelByte>& result,
                 const QelImage<QelByte>& input, QelByte k) {
    QelGenericSweep2 s(part, result.GetRaster(), input.GetRaster());
    for (; s.GetStart1(); s.Next()) {
        QelByte* o = static_cast<QelByte*>(s.GetStart1());
        QelByte* const end = static_cast<QelByte*>(s.GetEnd1());
        const QelByte* i = static_cast<const QelByte*>(s.GetStart2());
        for (; o <= end; ++o, ++i) *o = static_cast<QelByte>(*i + k);
    }
}

class CTaskAddConstIN : public QelTask {
public:
    QelImage<QelByte>* result = nullptr;
    const QelImage<QelByte>* input = nullptr;
    QelByte k = 0;
    void Execute() override { AddConstant(GetPart(), *result, *input, k); }
};

void SetItems(benchmark::State& state, const QelImage<QelByte>& image) {
    state.SetItemsProcessed(state.iterations() * image.GetRoD().NPixels());
    state.counters["ns/pixel"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * image.GetRoD().NPixels(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Batches of the addition over a side x side image, the pool at the benchmark's size, placed as
// given.
void AddConstantBatches(benchmark::State& state, QelBatchPlace place) {
    const int side = static_cast<int>(state.range(0));
    KvTask::SetNThreads(static_cast<int>(state.range(1)));
    const QelImage<QelByte> input(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, 7);
    QelImage<QelByte> result(input.GetRoD(), 1, QelUndefinedPixels<QelByte>());
    QelSetBatchPlace(place);
    for (auto _ : state) {
        QelRunTasks<CTaskAddConstIN>(result.GetRoD(), [&](CTaskAddConstIN& task) {
            task.result = &result;
            task.input = &input;
            task.k = 3;
        });
        benchmark::ClobberMemory();
    }
    QelSetBatchPlace(QelBatchPlace::Measured);
    state.counters["parts"] = KvTask::GetNParts();
    SetItems(state, input);
    KvTask::SetNThreads(0);
}

void BM_TaskPatternAddConstant(benchmark::State& state) {
    AddConstantBatches(state, QelBatchPlace::Measured);
}
BENCHMARK(BM_TaskPatternAddConstant)
    ->Args({64, 0})
    ->Args({64, 1})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// What a part costs on the calling thread: a class that keeps its parts, on an image far below
// the grain, cut into as many parts as the pool has threads (1, 8, 32); (t(n) - t(1)) / (n - 1)
// is the cost of one part.
void BM_TaskPatternPartsOnCaller(benchmark::State& state) {
    AddConstantBatches(state, QelBatchPlace::Caller);
}
BENCHMARK(BM_TaskPatternPartsOnCaller)
    ->Args({32, 1})
    ->Args({32, 8})
    ->Args({32, 32})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_SweepAddConstant(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    const QelImage<QelByte> input(QelRect{0, 0, 0, 0, side - 1, side - 1, 0, 0}, 1, 7);
    QelImage<QelByte> result(input.GetRoD(), 1, QelUndefinedPixels<QelByte>());
    for (auto _ : state) {
        AddConstant(result.GetRoD(), result, input, 3);
        benchmark::ClobberMemory();
    }
    SetItems(state, input);
}
BENCHMARK(BM_SweepAddConstant)->Arg(64)->Arg(4096)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
