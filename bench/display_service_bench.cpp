// Kvdesk's display service over loopback: an image-window open carrying one 4096 x 4096 colour
// image (48 MB of raster), from the request's first byte to the answered window id, beside a
// plain loopback send of the same bytes to a peer that only reads them (the bound). The
// service runs in this process (offscreen), its GUI thread being the benchmark's thread; the
// window opened is closed again after each open, outside the timing.
#if KV_BENCH_DESK
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "desk/kvdesk.h"
#include "desk/tcp_service.h"
#include "services/book/kvgraphbook_wire.h"
#include "services/kernel/display_link.h"
#include "services/kernel/exception.h"
#include "services/platform/box.h"
#include "services/platform/socket.h"

namespace {

constexpr int kSide = 4096;

struct Desk {
    std::unique_ptr<QApplication> qt;
    std::unique_ptr<KvRecordingBoxHandler> boxes;
    std::unique_ptr<CKvdeskApp> app;
    std::unique_ptr<KvdeskDisplayService> service;
    std::string request;  // an open request with the image, as a client sends it
    int port = 0;

    Desk() {
        if (QCoreApplication::instance() == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 0);
            static int argc = 1;
            static char name[] = "KvBench";
            static char* argv[] = {name, nullptr};
            qt = std::make_unique<QApplication>(argc, argv);
        }
        boxes = std::make_unique<KvRecordingBoxHandler>();
        app = std::make_unique<CKvdeskApp>();
        app->InitInstance();
        service = std::make_unique<KvdeskDisplayService>(*app);
        service->Start(0);
        service->WaitListening(std::chrono::seconds(10));
        port = service->BoundPort();

        KvImage image("bench", kSide, kSide, 3);
        for (int i = 0; i < image.GetRasterSize(); ++i)
            image.GetRaster()[i] = static_cast<std::uint8_t>(i * 7);
        int fds[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
        std::thread reader([&] {
            char buffer[1 << 16];
            for (long got; (got = detail::RecvSome(fds[1], buffer, sizeof buffer)) > 0;)
                request.append(buffer, static_cast<std::size_t>(got));
        });
        KvSendInt(fds[0], KV_TCP_IMAGE_OPEN);
        KvSendString(fds[0], "bench");
        KvSendString(fds[0], "bench");
        for (int side : {-1, -1, -1, -1}) KvSendInt(fds[0], side);
        KvSendInt(fds[0], 0);  // not activated
        KvSendInt(fds[0], 1);
        detail::SendPageImage(fds[0], image);
        detail::CloseSocket(fds[0]);
        reader.join();
        detail::CloseSocket(fds[1]);
    }

    static Desk& Get() {
        static Desk* desk = new Desk;  // never destroyed: the process ends with the benchmark
        return *desk;
    }
};

int Connect(int port) {
    const int fd = detail::OpenTcpSocket();
    detail::ConnectIPv4(fd, 0x7F000001u, static_cast<std::uint16_t>(port));
    return fd;
}

// Runs the client on its own thread while this (GUI) thread serves the service's requests in
// its event loop, as Kvdesk's does, until the client is done.
void Serve(const std::function<void()>& client) {
    QEventLoop loop;
    std::thread other([&] {
        client();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    other.join();
}

void BM_ImageWindowOpenOverLoopback(benchmark::State& state) {
    Desk& desk = Desk::Get();
    // One connection for the whole run: the service ends with its last client.
    const int fd = Connect(desk.port);
    for (auto _ : state) {
        std::int32_t id = 0;
        std::chrono::steady_clock::time_point start, end;
        Serve([&] {
            // Timed by the client: the window's painting that follows the answer is not.
            start = std::chrono::steady_clock::now();
            KvSend(fd, desk.request.data(), desk.request.size());
            id = KvRecvInt(fd);
            end = std::chrono::steady_clock::now();
        });
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (id == 0) state.SkipWithError("no window opened");
        Serve([&] {
            KvSendInt(fd, KV_TCP_IMAGE_CLOSE);
            KvSendInt(fd, id);
            KvSendInt(fd, KV_TCP_PROBE);
        });
        // The closed window goes with the next turns of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(desk.request.size()));
    detail::CloseSocket(fd);
}
BENCHMARK(BM_ImageWindowOpenOverLoopback)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bound: the same bytes sent over loopback to a peer that reads them into one buffer and
// answers with four bytes.
void BM_PlainLoopbackSend(benchmark::State& state) {
    Desk& desk = Desk::Get();
    const int listener = detail::OpenTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const int fd = Connect(ntohs(address.sin_port));
    const int peer = accept(listener, nullptr, nullptr);
    std::thread reader([&] {
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[desk.request.size()]);
        for (;;) {
            try {
                KvRecv(peer, buffer.get(), desk.request.size());
                KvSendInt(peer, 1);
            } catch (const KvException&) {
                return;
            }
        }
    });
    for (auto _ : state) {
        KvSend(fd, desk.request.data(), desk.request.size());
        benchmark::DoNotOptimize(KvRecvInt(fd));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(desk.request.size()));
    detail::CloseSocket(fd);
    reader.join();
    detail::CloseSocket(peer);
    detail::CloseSocket(listener);
}
BENCHMARK(BM_PlainLoopbackSend)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
