// A scripted V4L2 device for the tests, installed as the grabber's device I/O. It answers the
// calls the V4L2 source makes the way a driver behind libv4l2 would (BGR24 offered whatever
// the native format, GREY only for grey devices), keeps count of what is open and mapped, and
// delivers frames only as the script says:
//   ready    frames already finished when a grab begins (DQBUF hands them out at once);
//   arriving frames finished only once the grab polls, one per poll;
//   gone     the device has been unplugged: ENODEV, poll reports POLLERR.
// Device ids, mappings and buffers are the fake's own; nothing reaches the kernel.
// Frame n (counted from 1 over the device's life) holds byte (x + 3y + n) at offset
// y * bytesperline + x of its buffer.
#pragma once

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/grabber-vfw/device_io.h"

namespace testing_grabber {

class FakeVideoDevice : public detail::VideoDeviceIO {
public:
    // The device the fake has at `path`.
    std::string path = "/dev/video0";
    std::uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
    std::uint32_t width = 6, height = 3;
    std::uint32_t capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    unsigned long busyAt = 0;     // this ioctl answers EBUSY
    std::uint32_t padding = 2;    // bytes after each row (bytesperline = row + padding)
    std::uint32_t bytesUsed = 0;  // when not 0, what DQBUF reports instead of the frame size
    int ready = 0;
    int arriving = 0;
    bool gone = false;
    bool pollError = false;  // only poll knows: POLLERR while the ioctls still answer

    // What happened.
    std::vector<std::string> opened;  // paths asked for
    int polls = 0;
    int produced = 0;  // frames made so far
    int OpenCount() const { return static_cast<int>(m_Open.size()); }
    int MappedCount() const { return static_cast<int>(m_Maps.size()); }

    int Open(const char* p, int) override {
        opened.emplace_back(p);
        if (p != path) return Fail(ENOENT);
        const int fd = 100 + static_cast<int>(opened.size());
        m_Open.insert(fd);
        return fd;
    }
    int Close(int fd) override {
        if (m_Open.erase(fd) == 0) return Fail(EBADF);
        m_Queued.clear();
        m_Buffers.clear();
        return 0;
    }
    int Ioctl(int fd, unsigned long request, void* argument) override {
        if (m_Open.count(fd) == 0) return Fail(EBADF);
        if (gone) return Fail(ENODEV);
        if (request == busyAt) return Fail(EBUSY);
        switch (request) {
            case VIDIOC_QUERYCAP: {
                auto* caps = static_cast<v4l2_capability*>(argument);
                *caps = v4l2_capability{};
                caps->capabilities = capabilities | V4L2_CAP_DEVICE_CAPS;
                caps->device_caps = capabilities;
                return 0;
            }
            case VIDIOC_G_FMT: {
                auto* format = static_cast<v4l2_format*>(argument);
                format->fmt.pix.width = width;
                format->fmt.pix.height = height;
                format->fmt.pix.pixelformat = pixelFormat;
                return 0;
            }
            case VIDIOC_S_FMT: {
                auto* format = static_cast<v4l2_format*>(argument);
                v4l2_pix_format& pix = format->fmt.pix;
                if (pix.pixelformat != V4L2_PIX_FMT_BGR24 &&
                    !(pix.pixelformat == V4L2_PIX_FMT_GREY && pixelFormat == V4L2_PIX_FMT_GREY))
                    pix.pixelformat = V4L2_PIX_FMT_BGR24;
                m_PixelBytes = pix.pixelformat == V4L2_PIX_FMT_GREY ? 1 : 3;
                pix.width = width;
                pix.height = height;
                pix.bytesperline = width * m_PixelBytes + padding;
                pix.sizeimage = pix.bytesperline * height;
                m_Format = pix;
                return 0;
            }
            case VIDIOC_REQBUFS: {
                auto* request = static_cast<v4l2_requestbuffers*>(argument);
                request->count = request->count > 3 ? 3 : request->count;
                m_Buffers.assign(request->count, {});
                return 0;
            }
            case VIDIOC_QUERYBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= m_Buffers.size()) return Fail(EINVAL);
                buffer->length = m_Format.sizeimage;
                buffer->m.offset = buffer->index * 0x10000;
                return 0;
            }
            case VIDIOC_QBUF: {
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                if (buffer->index >= m_Buffers.size()) return Fail(EINVAL);
                m_Queued.insert(buffer->index);
                return 0;
            }
            case VIDIOC_DQBUF: {
                if (ready == 0 || m_Queued.empty()) return Fail(EAGAIN);
                --ready;
                auto* buffer = static_cast<v4l2_buffer*>(argument);
                buffer->index = *m_Queued.begin();
                m_Queued.erase(m_Queued.begin());
                buffer->bytesused = bytesUsed != 0 ? bytesUsed : m_Format.sizeimage;
                buffer->flags = 0;
                Fill(m_Buffers[buffer->index]);
                return 0;
            }
            case VIDIOC_STREAMON:
            case VIDIOC_STREAMOFF:
                return 0;
        }
        return Fail(ENOTTY);
    }
    void* Mmap(std::size_t length, int, int, int fd, off_t offset) override {
        if (m_Open.count(fd) == 0 || length != m_Format.sizeimage) {
            errno = EINVAL;
            return MAP_FAILED;
        }
        auto block = std::make_unique<std::uint8_t[]>(length);
        void* start = block.get();
        m_Maps[start] = std::move(block);
        m_Buffers.at(static_cast<std::size_t>(offset / 0x10000)) = start;
        return start;
    }
    int Munmap(void* address, std::size_t) override {
        return m_Maps.erase(address) == 1 ? 0 : Fail(EINVAL);
    }
    int Poll(pollfd* fds, nfds_t, int timeoutMs) override {
        ++polls;
        fds->revents = 0;
        if (gone || pollError) {
            fds->revents = POLLERR;
            return 1;
        }
        if (ready == 0 && arriving > 0) {
            --arriving;
            ++ready;
        }
        if (ready > 0) {
            fds->revents = POLLIN;
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        return 0;
    }

private:
    static int Fail(int error) {
        errno = error;
        return -1;
    }
    void Fill(void* start) {
        auto* bytes = static_cast<std::uint8_t*>(start);
        ++produced;
        std::memset(bytes, 0xEE, m_Format.sizeimage);
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width * m_PixelBytes; ++x)
                bytes[y * m_Format.bytesperline + x] =
                    static_cast<std::uint8_t>(x + 3 * y + produced);
    }

    std::set<int> m_Open;
    std::map<void*, std::unique_ptr<std::uint8_t[]>> m_Maps;
    std::vector<void*> m_Buffers;
    std::set<std::uint32_t> m_Queued;
    v4l2_pix_format m_Format{};
    std::uint32_t m_PixelBytes = 3;
};

}  // namespace testing_grabber
