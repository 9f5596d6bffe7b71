// A display book of 8 pages, each over a 2048 x 2048 colour background, sent and received over
// loopback TCP, beside the same number of bytes moved as one raw buffer.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "services/book/kvgraphbook.h"
#include "services/kernel/display_link.h"

namespace {

// Eight pages whose backgrounds are each 2048 x 2048 x 3 = 12 MiB, so a book carries about 96 MiB
// of pixels plus whatever Send frames around them.
constexpr int kPages = 8;
constexpr int kSide = 2048;

std::unique_ptr<KvGraphBook> EightPages() {
    auto book = std::make_unique<KvGraphBook>();
    for (int i = 0; i < kPages; ++i) {
        auto* image = new KvImage("bg", kSide, kSide, 3, 0, 0);
        // The arguments change with i (0, 16, ... 112 and 255, 239, ... 143), so no two pages get
        // the same values.
        image->SetPixels(i * 16, 255 - i * 16, 7);
        book->NewPage("page", image, true, false);
    }
    return book;
}

// Two ends of a loopback TCP connection.
struct Loopback {
    // a is the connecting end that sends and b the accepted end that receives; both stay -1 until
    // the constructor succeeds.
    int a = -1, b = -1;
    Loopback() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero so bind picks a free one; getsockname then writes the chosen
        // port back into address for connect.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        a = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("no loopback connection");
        // accept returns the connection that connect already completed and the kernel queued on
        // the listener; only one connection is needed, so the listener is closed.
        b = ::accept(listener, nullptr, nullptr);
        ::close(listener);
        // TCP_NODELAY on both ends sends small writes at once instead of holding them back to
        // batch them, which would add latency to each exchange.
        const int one = 1;
        ::setsockopt(a, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::setsockopt(b, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Loopback() {
        ::close(a);
        ::close(b);
    }
};

// The number of bytes the book takes on the wire.
std::size_t WireBytes(const KvGraphBook& book) {
    // A separate connection, because shutting down the write side below would end the benchmark's
    // own link.
    Loopback link;
    std::size_t total = 0;
    // Sending runs on its own thread because this thread must drain the socket at the same time;
    // otherwise both ends block once the socket buffers fill. SHUT_WR makes recv return 0 after
    // the last byte.
    std::thread sender([&] {
        book.Send(link.a);
        ::shutdown(link.a, SHUT_WR);
    });
    std::vector<char> chunk(1 << 20);
    for (;;) {
        const ssize_t n = ::recv(link.b, chunk.data(), chunk.size(), 0);
        // 0 means the sender has shut down its write side, and a negative value is an error;
        // either one ends the count.
        if (n <= 0) break;
        total += static_cast<std::size_t>(n);
    }
    sender.join();
    return total;
}

void BM_BookSendReceive(benchmark::State& state) {
    const std::unique_ptr<KvGraphBook> book = EightPages();
    Loopback link;
    std::size_t bytes = 0;
    // Each iteration sends on a new thread while this thread builds a book from the other end, so
    // both directions run at once, as the socket buffers require.
    for (auto _ : state) {
        std::thread sender([&] { book->Send(link.a); });
        KvGraphBook back(link.b);
        sender.join();
        benchmark::DoNotOptimize(back.GetBookLength());
    }
    // The byte count is measured after timing, on its own connection, so counting never runs
    // inside the measured loop; throughput is iterations times wire bytes.
    bytes = WireBytes(*book);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BookSendReceive)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same byte count in one send and one receive.
void BM_BookRawBuffer(benchmark::State& state) {
    // Measures the book's size on the wire, so the raw transfer moves exactly as many bytes as
    // BM_BookSendReceive.
    const std::size_t bytes = WireBytes(*EightPages());
    const std::vector<char> out(bytes, 1);
    std::vector<char> in(bytes);
    Loopback link;
    for (auto _ : state) {
        // The same sender thread and concurrent receive as the book benchmark; only the
        // serialising work is missing.
        std::thread sender([&] { KvSend(link.a, out.data(), out.size()); });
        KvRecv(link.b, in.data(), in.size());
        sender.join();
        benchmark::DoNotOptimize(in.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_BookRawBuffer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
