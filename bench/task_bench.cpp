// The task pool's fixed cost: one batch of small tasks sent and waited for, as a parallel
// image operation does for each call.
#include <benchmark/benchmark.h>

#include <vector>

#include "services/kernel/task.h"

namespace {

struct SumTask : KvTask {
    long long sum = 0;
    int count = 0;
    void Execute() override {
        for (int i = 0; i < count; ++i) sum += i;
    }
};

void BM_TaskBatch(benchmark::State& state) {
    const int parts = KvTask::GetNParts();
    std::vector<SumTask> tasks(parts);
    for (auto& task : tasks) task.count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (auto& task : tasks) task.Send();
        for (auto& task : tasks) benchmark::DoNotOptimize(task.Wait());
    }
    state.counters["parts"] = parts;
}
BENCHMARK(BM_TaskBatch)->Arg(0)->Arg(10000)->UseRealTime();

}  // namespace
