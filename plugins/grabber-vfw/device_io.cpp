/*
 * Supplies the process-wide video device I/O: a libv4l2-backed implementation that forwards Open,
 * Close, Ioctl, Mmap and Munmap to the matching v4l2_ functions and Poll to plain poll, plus
 * atomically held overrides for the I/O object and the frame wait. CurrentVideoDeviceIO returns
 * the installed object when one is set and the built-in libv4l2 one otherwise; the frame wait
 * starts at 2000 ms.
 */
#include "plugins/grabber-vfw/device_io.h"

#include <libv4l2.h>

#include <atomic>

namespace detail {
namespace {

class LibV4L2IO final : public VideoDeviceIO {
public:
    int Open(const char* path, int flags) override { return v4l2_open(path, flags); }
    int Close(int fd) override { return v4l2_close(fd); }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        return v4l2_ioctl(fd, request, argument);
    }
    void* Mmap(std::size_t length, int protection, int flags, int fd, off_t offset) override {
        // A null address lets the system choose where the mapping goes.
        return v4l2_mmap(nullptr, length, protection, flags, fd, offset);
    }
    int Munmap(void* address, std::size_t length) override { return v4l2_munmap(address, length); }
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override {
        return poll(fds, count, timeoutMs);
    }
};

// Never destroyed: the library's unload may still close a device after static destruction.
union NeverDestroyed {
    LibV4L2IO io;
    NeverDestroyed() : io() {}
    ~NeverDestroyed() {}
} libv4l2;
std::atomic<VideoDeviceIO*> installedIO{nullptr};
std::atomic<int> frameWaitMs{2000};

}  // namespace

VideoDeviceIO::~VideoDeviceIO() = default;

VideoDeviceIO& CurrentVideoDeviceIO() {
    VideoDeviceIO* io = installedIO.load();
    return io != nullptr ? *io : libv4l2.io;
}

void SetVideoDeviceIO(VideoDeviceIO* io) {
    installedIO.store(io);
}

int FrameWaitMs() {
    return frameWaitMs.load();
}

void SetFrameWaitMs(int milliseconds) {
    frameWaitMs.store(milliseconds);
}

}  // namespace detail
