// A grab drops the frames already queued when it begins, then waits with poll (FrameWaitMs) for
// the next one. A device that has gone (ENODEV, or poll reporting an error) is not asked again:
// later grabs fail at once, and closing it only releases what is still held.
#include "plugins/grabber-vfw/v4l2_source.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "plugins/grabber-vfw/device_io.h"
#include "plugins/grabber-vfw/dib.h"

namespace detail {
namespace {

// This many buffers are requested; a driver may grant fewer, and the fake grants at most 3.
constexpr std::uint32_t kBufferCount = 4;
// Both frame sides must lie in 1..kMaxSide, and a row may not exceed 4 * kMaxSide bytes.
constexpr std::uint32_t kMaxSide = 16384;

// A source is constructed, then Open is called once; Format and Capture are meaningful only after
// Open succeeds, and the destructor releases even what a failed Open left behind.
class V4L2Source final : public FrameSource {
public:
    // The I/O object current at construction is kept by reference for the source's whole life.
    explicit V4L2Source(const std::string& path) : m_IO(CurrentVideoDeviceIO()), m_Name(path) {}
    ~V4L2Source() override { Release(); }

    const std::string& Name() const override { return m_Name; }
    const BITMAPINFOHEADER& Format() const override { return m_Header; }

    bool Open();
    bool Capture(std::vector<std::uint8_t>& dib) override;

private:
    // Entries are pushed only after mmap succeeds, so every one in m_Buffers is mapped and must be
    // unmapped.
    struct Buffer {
        void* start = MAP_FAILED;
        std::size_t length = 0;
    };

    // The ioctl, repeated while a signal interrupts it.
    int Xioctl(unsigned long request, void* argument) {
        int result;
        do result = m_IO.Ioctl(m_Fd, request, argument);
        while (result == -1 && errno == EINTR);
        return result;
    }
    // Traces a failed call (marking the device gone on ENODEV) and returns false.
    bool Failed(const char* call, int error) {
        // Once ENODEV marks the device gone, later Captures fail without calling it, and Release
        // skips STREAMOFF.
        if (error == ENODEV) m_Gone = true;
        TraceGrabberFailure(m_Name, "%s: %s", call, std::strerror(error));
        return false;
    }
    // Giving the buffer back to the driver lets it be filled again; with no buffers queued, no
    // further frames could arrive.
    bool Requeue(v4l2_buffer& buffer) {
        if (Xioctl(VIDIOC_QBUF, &buffer) == 0) return true;
        return Failed("VIDIOC_QBUF", errno);
    }
    bool SetFormat();
    bool MapBuffers();
    void MakeBitmap(const std::uint8_t* frame, std::vector<std::uint8_t>& dib) const;
    void Release();

    VideoDeviceIO& m_IO;
    std::string m_Name;
    int m_Fd = -1;
    std::vector<Buffer> m_Buffers;
    bool m_Streaming = false;
    bool m_Gone = false;
    std::uint32_t m_Width = 0, m_Height = 0, m_BytesPerLine = 0, m_PixelBytes = 0;
    BITMAPINFOHEADER m_Header{};
};

// The steps run in order: open, QUERYCAP, format, buffers, STREAMON. The first failure traces one
// line and returns false, leaving its partial state for Release.
bool V4L2Source::Open() {
    // O_NONBLOCK makes DQBUF fail with EAGAIN rather than block, which both the drop loop and the
    // poll loop rely on.
    m_Fd = m_IO.Open(m_Name.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (m_Fd < 0) return Failed("open", errno);
    v4l2_capability caps{};
    if (Xioctl(VIDIOC_QUERYCAP, &caps) != 0) return Failed("VIDIOC_QUERYCAP", errno);
    // When DEVICE_CAPS is set, device_caps describes the opened node alone, whereas capabilities
    // covers the whole device.
    const std::uint32_t device =
        (caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0 ? caps.device_caps : caps.capabilities;
    if ((device & V4L2_CAP_VIDEO_CAPTURE) == 0 || (device & V4L2_CAP_STREAMING) == 0) {
        TraceGrabberFailure(m_Name, "not a video capture device with streaming");
        return false;
    }
    if (!SetFormat() || !MapBuffers()) return false;
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_STREAMON, &type) != 0) return Failed("VIDIOC_STREAMON", errno);
    // This is set only after STREAMON succeeds, so Release turns streaming off only when it was
    // turned on.
    m_Streaming = true;
    return true;
}

bool V4L2Source::SetFormat() {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Xioctl(VIDIOC_G_FMT, &format) != 0) return Failed("VIDIOC_G_FMT", errno);
    // The device's current size stays; grey devices stay grey, the rest give BGR24.
    const std::uint32_t wanted =
        format.fmt.pix.pixelformat == V4L2_PIX_FMT_GREY ? V4L2_PIX_FMT_GREY : V4L2_PIX_FMT_BGR24;
    format.fmt.pix.pixelformat = wanted;
    // Zeros and FIELD_ANY let the driver choose the field order, row length and image size.
    format.fmt.pix.field = V4L2_FIELD_ANY;
    format.fmt.pix.bytesperline = 0;
    format.fmt.pix.sizeimage = 0;
    if (Xioctl(VIDIOC_S_FMT, &format) != 0) return Failed("VIDIOC_S_FMT", errno);
    const v4l2_pix_format& pix = format.fmt.pix;
    m_PixelBytes = wanted == V4L2_PIX_FMT_GREY ? 1 : 3;
    // The driver may put another format in place of the one asked for, so the answer is checked
    // rather than assumed.
    if (pix.pixelformat != wanted) {
        TraceGrabberFailure(m_Name, "the device gives neither GREY nor BGR24 frames");
        return false;
    }
    if (pix.width == 0 || pix.height == 0 || pix.width > kMaxSide || pix.height > kMaxSide) {
        TraceGrabberFailure(m_Name, "unusable frame size %ux%u", pix.width, pix.height);
        return false;
    }
    m_Width = pix.width;
    m_Height = pix.height;
    // A driver that leaves bytesperline at 0 is taken to have tight rows; the fake's 6-pixel BGR24
    // rows with 2 bytes of padding give 20.
    m_BytesPerLine = pix.bytesperline != 0 ? pix.bytesperline : m_Width * m_PixelBytes;
    if (m_BytesPerLine < m_Width * m_PixelBytes || m_BytesPerLine > 4 * kMaxSide) {
        TraceGrabberFailure(m_Name, "unusable row length %u", pix.bytesperline);
        return false;
    }

    const int bits = static_cast<int>(8 * m_PixelBytes);
    m_Header.biSize = sizeof(BITMAPINFOHEADER);
    m_Header.biWidth = static_cast<std::int32_t>(m_Width);
    // A positive height means a bottom-up bitmap, which is why MakeBitmap copies the rows in
    // reverse.
    m_Header.biHeight = static_cast<std::int32_t>(m_Height);
    m_Header.biPlanes = 1;
    m_Header.biBitCount = static_cast<std::uint16_t>(bits);
    m_Header.biCompression = BI_RGB;
    // Worked example: DibStride rounds 6 BGR24 pixels (18 bytes) up to 20, so with 3 rows the
    // image is 60 bytes; grey gives 8 * 3 = 24.
    m_Header.biSizeImage = static_cast<std::uint32_t>(DibStride(bits, m_Header.biWidth) * m_Height);
    m_Header.biClrUsed = 0;
    return true;
}

bool V4L2Source::MapBuffers() {
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(VIDIOC_REQBUFS, &request) != 0) return Failed("VIDIOC_REQBUFS", errno);
    // A successful REQBUFS can still grant zero buffers.
    if (request.count == 0) {
        TraceGrabberFailure(m_Name, "VIDIOC_REQBUFS: no buffers");
        return false;
    }
    // Every buffer must hold the rows read from it at the negotiated row length.
    const std::size_t frameBytes = std::size_t{m_BytesPerLine} * m_Height;
    // The second bound caps the loop at the requested count even if the driver answers with a
    // larger one.
    for (std::uint32_t i = 0; i < request.count && i < kBufferCount; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (Xioctl(VIDIOC_QUERYBUF, &buffer) != 0) return Failed("VIDIOC_QUERYBUF", errno);
        if (buffer.length < frameBytes) {
            TraceGrabberFailure(m_Name, "buffer of %u bytes for frames of %zu", buffer.length,
                                frameBytes);
            return false;
        }
        void* start = m_IO.Mmap(buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_Fd,
                                static_cast<off_t>(buffer.m.offset));
        if (start == MAP_FAILED) return Failed("mmap", errno);
        // The buffer is recorded before QBUF so that Release still unmaps it if queuing fails.
        m_Buffers.push_back({start, buffer.length});
        if (!Requeue(buffer)) return false;
    }
    return true;
}

// On success, dib holds a bottom-up bitmap of one frame finished after the call began; on failure,
// dib is not written and one line is traced.
bool V4L2Source::Capture(std::vector<std::uint8_t>& dib) {
    if (m_Gone) {
        TraceGrabberFailure(m_Name, "the device has gone");
        return false;
    }
    // The deadline is fixed once, so drops, EINTR retries and damaged frames all share one wait of
    // FrameWaitMs.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(FrameWaitMs());
    // Frames finished before this call are dropped, so the one returned is newer than the call.
    // A device cannot have finished more frames than it has buffers.
    for (std::size_t dropped = 0; dropped <= m_Buffers.size(); ++dropped) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(VIDIOC_DQBUF, &buffer) != 0) {
            if (errno == EAGAIN) break;
            return Failed("VIDIOC_DQBUF", errno);
        }
        if (!Requeue(buffer)) return false;
    }
    const std::size_t frameBytes = std::size_t{m_BytesPerLine} * m_Height;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            TraceGrabberFailure(m_Name, "no frame within %d ms", FrameWaitMs());
            return false;
        }
        pollfd ready{m_Fd, POLLIN, 0};
        // Poll gets only the time left, so wakeups without a frame do not stretch the total wait.
        const int polled = m_IO.Poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0) {
            if (errno == EINTR) continue;
            return Failed("poll", errno);
        }
        // A zero result loops back to the deadline check, which traces the timeout.
        if (polled == 0) continue;
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            m_Gone = true;
            TraceGrabberFailure(m_Name, "poll: the device reports an error");
            return false;
        }
        if ((ready.revents & POLLIN) == 0) continue;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Xioctl(VIDIOC_DQBUF, &buffer) != 0) {
            // POLLIN can be seen with nothing to dequeue yet, so EAGAIN here just waits again.
            if (errno == EAGAIN) continue;
            return Failed("VIDIOC_DQBUF", errno);
        }
        // The index is checked before it is used to pick the mapping.
        if (buffer.index >= m_Buffers.size()) {
            TraceGrabberFailure(m_Name, "VIDIOC_DQBUF: buffer %u out of range", buffer.index);
            return false;
        }
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0) {  // a damaged frame: wait for the next
            if (!Requeue(buffer)) return false;
            continue;
        }
        // The bytesused check keeps MakeBitmap from reading past what the driver filled; the
        // buffer goes back to the driver either way.
        if (buffer.bytesused < frameBytes) {
            TraceGrabberFailure(m_Name, "short frame: %u of %zu bytes", buffer.bytesused,
                                frameBytes);
            // Any QBUF failure is traced by Requeue, and the result is false either way.
            Requeue(buffer);
            return false;
        }
        MakeBitmap(static_cast<const std::uint8_t*>(m_Buffers[buffer.index].start), dib);
        Requeue(buffer);  // a failure is traced; the frame taken stays good
        return true;
    }
}

void V4L2Source::MakeBitmap(const std::uint8_t* frame, std::vector<std::uint8_t>& dib) const {
    // stride is the bitmap row length after padding, while rowBytes holds only the pixel bytes;
    // each device row's extra bytes are not copied.
    const auto stride = static_cast<std::size_t>(DibStride(8 * m_PixelBytes, m_Header.biWidth));
    const std::size_t rowBytes = std::size_t{m_Width} * m_PixelBytes;
    // Bitmap row r takes device row H - 1 - r; with H = 3, row 0 takes the device's last row.
    std::uint8_t* bits = MakeDib(m_Header, dib);
    // The device gives rows top first and BGR24 bytes in the bitmap's own order.
    for (std::size_t r = 0; r < m_Height; ++r)
        std::memcpy(bits + r * stride, frame + (m_Height - 1 - r) * std::size_t{m_BytesPerLine},
                    rowBytes);
}

// Since it resets m_Fd and empties m_Buffers, a second call returns at once.
void V4L2Source::Release() {
    if (m_Fd < 0) return;
    if (m_Streaming && !m_Gone) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(VIDIOC_STREAMOFF, &type);
    }
    // The buffers are unmapped before the descriptor is closed.
    for (const Buffer& buffer : m_Buffers) m_IO.Munmap(buffer.start, buffer.length);
    m_Buffers.clear();
    m_IO.Close(m_Fd);
    m_Fd = -1;
}

}  // namespace

// A failed Open yields null, and destroying the source releases whatever Open had already opened
// or mapped.
std::unique_ptr<FrameSource> OpenV4L2Source(const std::string& path) {
    auto source = std::make_unique<V4L2Source>(path);
    if (!source->Open()) return nullptr;
    return source;
}

}  // namespace detail
