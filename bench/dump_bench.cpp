// Reading a memory dump: FNDReadDump of a builder dump of about 500,000 heap words and 1,000
// code blocks, beside reading the same file into memory with one read (the I/O bound). The
// argument 1 drops the file from the page cache before each read (posix_fadvise on that file
// only), so both read from the disk; 0 reads it from the page cache.
//
// The dump: 1,000 code blocks (each 60 code bytes with heap, type and C references: calls into
// the previous block and into a native) with their item lists, then lists, vectors, strings and
// reals up to 500,000 heap words (about one node in ten is a string).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/dump.h"
#include "runtime/heap.h"
#include "runtime/node_types.h"
#include "runtime/tests/dump_builder.h"

namespace {

constexpr std::uint32_t kHeapWords = 500000;
constexpr int kCodeBlocks = 1000;

std::string MakeDump() {
    const std::string path = "/tmp/kvbench_dump_" + std::to_string(getpid()) + ".mvd";
    std::ostringstream quiet;
    FNDSetOutput(&quiet);
    FNDSetErrorOutput(&quiet);
    {
        TestDumpBuilder b;
        const auto B = TestDumpBuilder::Byte;
        std::vector<FNDCell> roots;
        const FNDCell text = b.String("text");
        const FNDCell vectorType = FNDGetNodeType("System$Vector");
        FNDCell previous = b.Code("System$Code", {B(0xC3)});
        for (int k = 0; k < kCodeBlocks; ++k) {
            std::vector<FNDCell> items;
            for (int i = 0; i < 20; ++i) items.push_back(B((k + i) & 0xFF));
            items.push_back(b.Dir('L', text));
            items.push_back(b.Dir('T', vectorType));
            items.push_back(b.Dir('W', FNDFixnum(k)));
            items.push_back(B(0xE8));
            items.push_back(b.Dir('r', b.CodeAt(previous, 0)));
            items.push_back(B(0xE8));
            items.push_back(b.Dir('r', b.Name("FNDStrCpy")));
            for (int i = 0; i < 20; ++i) items.push_back(B((k * 7 + i) & 0xFF));
            previous = b.Code(k % 2 == 0 ? "System$Code" : "System$FunClosure", items);
            roots.push_back(previous);
            if (k % 10 == 0) roots.push_back(b.Closure("System$ProcClosure", previous));
        }
        FNDCell last = FNDNil;
        for (int k = 0; FNDHP - FNDHBase < 4 * (kHeapWords - 2 - roots.size()); ++k) {
            switch (k % 10) {
                case 0:
                case 1:
                case 2:
                case 3:
                case 4:
                    last = b.Cons(FNDFixnum(k), last);
                    break;
                case 5:
                case 6:
                    last = b.Vector({FNDFixnum(k), last, FNDChar('a'), text, FNDFixnum(-k), last});
                    break;
                case 7:
                    last = b.Cons(b.String(("name_" + std::to_string(k)).c_str()), last);
                    break;
                case 8:
                    last = b.Cons(b.Real(k * 0.5), last);
                    break;
                default:
                    roots.push_back(last);
                    last = FNDNil;
                    break;
            }
        }
        b.Write(path, b.Vector(roots));
    }
    FNDSetOutput(nullptr);
    FNDSetErrorOutput(nullptr);
    return path;
}

const std::string& DumpPath() {
    static const std::string path = [] {
        std::string made = MakeDump();
        std::atexit([] { std::remove(DumpPath().c_str()); });
        return made;
    }();
    return path;
}

// Drops the file's pages from the page cache when asked.
void Uncache(const benchmark::State& state, const std::string& path) {
    if (state.range(0) == 0) return;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

void BM_ReadDumpFileIntoMemory(benchmark::State& state) {
    const std::string& path = DumpPath();
    for (auto _ : state) {
        state.PauseTiming();
        Uncache(state, path);
        state.ResumeTiming();
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        fstat(fd, &info);
        std::unique_ptr<char[]> bytes(new char[std::size_t(info.st_size)]);
        benchmark::DoNotOptimize(read(fd, bytes.get(), std::size_t(info.st_size)));
        close(fd);
        benchmark::DoNotOptimize(bytes.get());
    }
}
BENCHMARK(BM_ReadDumpFileIntoMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_FNDReadDump(benchmark::State& state) {
    const std::string& path = DumpPath();
    FNDInit();
    std::uint32_t words = 0;
    for (auto _ : state) {
        // The previous read's nodes die: their texts and code blocks are freed.
        state.PauseTiming();
        FNDGC();
        Uncache(state, path);
        state.ResumeTiming();
        benchmark::DoNotOptimize(FNDReadDump(path.c_str()));
        words = (FNDHP - FNDHBase) / 4;
    }
    state.counters["heap_words"] = words;
}
BENCHMARK(BM_FNDReadDump)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
