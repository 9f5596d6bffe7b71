// The calls the V4L2 source makes on a video device, behind one small interface: libv4l2 in the
// product (it converts YUYV, MJPEG and others into the formats asked for), a scripted fake in
// the tests. Each call answers as the system call does, failures with -1 (MAP_FAILED for Mmap)
// and errno set.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>

namespace detail {

class VideoDeviceIO {
public:
    virtual ~VideoDeviceIO();

    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual void* Mmap(std::size_t length, int protection, int flags, int fd, off_t offset) = 0;
    virtual int Munmap(void* address, std::size_t length) = 0;
    virtual int Poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;
};

// The device I/O that new V4L2 sources use: libv4l2 unless a test installed another.
VideoDeviceIO& CurrentVideoDeviceIO();
// Installs io for the sources opened from now on; null goes back to libv4l2.
void SetVideoDeviceIO(VideoDeviceIO* io);

// How long a grab waits for a frame: 2000 ms, shortened by tests.
int FrameWaitMs();
void SetFrameWaitMs(int milliseconds);

}  // namespace detail
