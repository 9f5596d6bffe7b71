// The V4L2 source and the grabber's life, over the scripted device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugins/grabber-vfw/grabber.h"
#include "plugins/grabber-vfw/tests/fake_video_device.h"
#include "plugins/grabber-vfw/tests/grabber_support.h"

namespace {

using testing_grabber::BoundSink;
using testing_grabber::FakeVideoDevice;

// It is a global so that the capture-less lambda passed as the trace hook can reach it; SetUp
// empties it before each test.
std::vector<std::string> traced;

class V4L2Grabber : public ::testing::Test {
protected:
    // The shortened frame wait lets timeout cases end after 50 ms, and that figure then appears in
    // the expected trace lines.
    void SetUp() override {
        traced.clear();
        detail::SetGrabberTraceHook([](const char* line) { traced.emplace_back(line); });
        detail::SetVideoDeviceIO(&fake);
        detail::SetFrameWaitMs(50);
    }
    // Every setting goes back to its default, and the final check makes each test delete every
    // grabber it created.
    void TearDown() override {
        detail::SetVideoDeviceIO(nullptr);
        detail::SetGrabberTraceHook(nullptr);
        detail::SetFrameWaitMs(2000);
        EXPECT_EQ(detail::CurrentGrabber(), nullptr);
    }
    // This calls the library's exported initialiser directly. By TheDriverTextNamesTheDevice, the
    // empty default text opens /dev/video0.
    std::unique_ptr<KvFrameGrabber> Create(const char* driver = "") {
        return std::unique_ptr<KvFrameGrabber>(KvDLLInitFrameGrabber(driver));
    }
    // Nothing stays open or mapped.
    void ExpectReleased() {
        EXPECT_EQ(fake.OpenCount(), 0);
        EXPECT_EQ(fake.MappedCount(), 0);
    }

    // Members are built in order and destroyed in reverse, so the display window stays bound for
    // the whole test and is unbound before the fake goes.
    FakeVideoDevice fake;
    BoundSink bound;
};

// Frame n of the fake, converted: plane c at (x, y) for 3 channels (planes red, green, blue of
// the device's blue, green, red bytes), or the grey byte.
std::uint8_t Expected(int channels, int c, unsigned x, unsigned y, int n) {
    // Worked example: three channels, c = 0 at x = 1, y = 0 of frame 2 reads device byte 3 + 2 =
    // 5, the red one of its BGR triple, and gives 5 + 0 + 2 = 7.
    const unsigned byte = channels == 1 ? x : 3 * x + (2 - c);
    return static_cast<std::uint8_t>(byte + 3 * y + n);
}

// The fake keeps GREY when asked for it but turns YUYV and MJPEG into BGR24, so only the grey
// device yields one channel.
TEST_F(V4L2Grabber, GreyDevicesGiveOneChannelOthersThreeTopRowFirst) {
    const struct {
        std::uint32_t format;
        int channels;
    } cases[] = {{V4L2_PIX_FMT_GREY, 1}, {V4L2_PIX_FMT_YUYV, 3}, {V4L2_PIX_FMT_MJPEG, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        fake.pixelFormat = c.format;
        // Two arriving frames cover the Grab and the GrabRaw; each one arrives only when a poll is
        // made.
        fake.arriving = 2;
        auto grabber = Create();
        ASSERT_NE(grabber, nullptr);
        EXPECT_EQ(grabber->GetWidth(), 6);
        EXPECT_EQ(grabber->GetHeight(), 3);
        ASSERT_EQ(grabber->GetChannels(), c.channels);
        std::vector<std::uint8_t> planes(static_cast<std::size_t>(c.channels) * 18);
        ASSERT_EQ(grabber->Grab(planes.data()), 1);
        // The fake is shared by all the cases, so its frame count runs on across them and is read
        // back instead of assumed.
        const int n = fake.produced;
        for (int ch = 0; ch < c.channels; ++ch)
            for (unsigned y = 0; y < 3; ++y)
                for (unsigned x = 0; x < 6; ++x)
                    ASSERT_EQ(planes[ch * 18 + y * 6 + x], Expected(c.channels, ch, x, y, n))
                        << ch << " " << x << " " << y;
        // Raw: the bottom-up bitmap's rows, padded to 4 bytes; the device's last row first.
        const std::size_t stride = (6u * c.channels + 3) / 4 * 4;
        std::vector<std::uint8_t> raw(stride * 3);
        ASSERT_EQ(grabber->GrabRaw(raw.data()), 1);
        // Raw row 0 is device row 2, giving 6 + n, while raw row 2 is device row 0, giving n.
        EXPECT_EQ(raw[0], static_cast<std::uint8_t>(0 + 3 * 2 + fake.produced));
        EXPECT_EQ(raw[2 * stride], static_cast<std::uint8_t>(fake.produced));
        // The grabber is destroyed before the check so its unmaps and close are counted.
        grabber.reset();
        ExpectReleased();
    }
    EXPECT_TRUE(traced.empty()) << traced.front();
}

// A bare number picks /dev/videoN, a path under /dev is kept, and any text with "..", no file
// name, no leading /dev, a sign or too many digits is refused before anything is opened.
TEST_F(V4L2Grabber, TheDriverTextNamesTheDevice) {
    const struct {
        const char* driver;
        const char* opened;  // null: nothing opened
    } cases[] = {
        {"", "/dev/video0"},      {"2", "/dev/video2"},
        {"/dev/cam", "/dev/cam"}, {"/dev/../etc/x", nullptr},
        {"/dev/", nullptr},       {"cam", nullptr},
        {"-1", nullptr},          {"1234567", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        fake.opened.clear();
        // Pointing the fake at the expected path lets exactly that open succeed.
        fake.path = c.opened != nullptr ? c.opened : "/dev/video0";
        auto grabber = Create(c.driver);
        // Each iteration's grabber is destroyed at the end of its loop body, before the next case
        // reconfigures the fake.
        EXPECT_EQ(grabber != nullptr, c.opened != nullptr);
        EXPECT_EQ(fake.opened, c.opened != nullptr ? std::vector<std::string>{c.opened}
                                                   : std::vector<std::string>{});
    }
    ExpectReleased();
}

// Each case makes a single step of opening fail; the refusal must trace one line and undo
// everything done before it, for example the buffers already mapped when STREAMON is busy.
TEST_F(V4L2Grabber, RefusedDevicesGiveNullWithOneTraceLineAndReleaseAll) {
    const struct {
        const char* name;
        void (*script)(FakeVideoDevice&);
        const char* line;
    } cases[] = {
        {"absent", [](FakeVideoDevice& f) { f.path = "/dev/video1"; },
         "VFW /dev/video0: open: No such file or directory"},
        {"output only",
         [](FakeVideoDevice& f) { f.capabilities = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING; },
         "VFW /dev/video0: not a video capture device with streaming"},
        {"no streaming", [](FakeVideoDevice& f) { f.capabilities = V4L2_CAP_VIDEO_CAPTURE; },
         "VFW /dev/video0: not a video capture device with streaming"},
        {"busy at format", [](FakeVideoDevice& f) { f.busyAt = VIDIOC_S_FMT; },
         "VFW /dev/video0: VIDIOC_S_FMT: Device or resource busy"},
        {"busy at buffers", [](FakeVideoDevice& f) { f.busyAt = VIDIOC_REQBUFS; },
         "VFW /dev/video0: VIDIOC_REQBUFS: Device or resource busy"},
        {"busy at stream-on", [](FakeVideoDevice& f) { f.busyAt = VIDIOC_STREAMON; },
         "VFW /dev/video0: VIDIOC_STREAMON: Device or resource busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning a new fake resets both the script and the counters, while the installed I/O
        // still points at this same member.
        fake = FakeVideoDevice();
        traced.clear();
        c.script(fake);
        EXPECT_EQ(Create(), nullptr);
        EXPECT_EQ(traced, std::vector<std::string>{c.line});
        EXPECT_EQ(detail::CurrentGrabber(), nullptr);
        ExpectReleased();
    }
}

// The two ready frames (1 and 2) are dequeued and dropped by the grab, then a poll lets frame 3
// arrive, and that is the frame converted.
TEST_F(V4L2Grabber, AGrabTakesAFrameFinishedAfterItBegan) {
    auto grabber = Create();
    ASSERT_NE(grabber, nullptr);
    fake.ready = 2;  // finished before the grab: dropped
    fake.arriving = 1;
    std::vector<std::uint8_t> planes(54);
    ASSERT_EQ(grabber->Grab(planes.data()), 1);
    EXPECT_EQ(fake.produced, 3);
    EXPECT_EQ(planes[0], Expected(3, 0, 0, 0, 3));
}

TEST_F(V4L2Grabber, FailedGrabsGiveZeroLeaveTheBufferAndTraceWhy) {
    const std::vector<std::uint8_t> untouched(54, 0x5A);
    auto grabber = Create();
    ASSERT_NE(grabber, nullptr);
    std::vector<std::uint8_t> planes = untouched;

    // No frame within the (shortened) wait; the device stays usable.
    EXPECT_EQ(grabber->Grab(planes.data()), 0);
    // GrabRaw times out the same way, and neither call writes into the buffer.
    EXPECT_EQ(grabber->GrabRaw(planes.data()), 0);
    EXPECT_EQ(planes, untouched);
    EXPECT_EQ(traced, std::vector<std::string>(2, "VFW /dev/video0: no frame within 50 ms"));

    // A frame shorter than the format's size.
    traced.clear();
    fake.arriving = 1;
    // The fake's S_FMT gives 20-byte rows, so a frame takes 60 bytes; reporting 59 makes it one
    // byte short.
    fake.bytesUsed = (6 * 3 + 2) * 3 - 1;
    EXPECT_EQ(grabber->Grab(planes.data()), 0);
    EXPECT_EQ(planes, untouched);
    EXPECT_EQ(traced, std::vector<std::string>{"VFW /dev/video0: short frame: 59 of 60 bytes"});

    // With the count restored, the next grab succeeds, which shows the short frame's buffer was
    // queued again.
    fake.bytesUsed = 0;
    fake.arriving = 1;
    EXPECT_EQ(grabber->Grab(planes.data()), 1);
}

// With gone set, every ioctl fails with ENODEV, so the first grab stops at its first DQBUF before
// any poll; pollError leaves the ioctls working and fails only the poll.
TEST_F(V4L2Grabber, AGoneDeviceAnswersZeroAtOnceAndStillCloses) {
    const struct {
        const char* name;
        void (*unplug)(FakeVideoDevice&);
        const char* line;
    } cases[] = {
        {"ENODEV", [](FakeVideoDevice& f) { f.gone = true; },
         "VFW /dev/video0: VIDIOC_DQBUF: No such device"},
        {"POLLERR", [](FakeVideoDevice& f) { f.pollError = true; },
         "VFW /dev/video0: poll: the device reports an error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeVideoDevice();
        traced.clear();
        auto grabber = Create();
        ASSERT_NE(grabber, nullptr);
        std::vector<std::uint8_t> planes(54, 0x5A);
        c.unplug(fake);
        EXPECT_EQ(grabber->Grab(planes.data()), 0);
        // The poll count is taken after the first failure; if it is unchanged later, the next two
        // calls failed without reaching the device.
        const int polls = fake.polls;
        EXPECT_EQ(grabber->Grab(planes.data()), 0);
        EXPECT_EQ(grabber->GrabRaw(planes.data()), 0);
        EXPECT_EQ(fake.polls, polls);  // not asked again
        EXPECT_EQ(planes, std::vector<std::uint8_t>(54, 0x5A));
        EXPECT_EQ(traced, (std::vector<std::string>{c.line, "VFW /dev/video0: the device has gone",
                                                    "VFW /dev/video0: the device has gone"}));
        // Release skips STREAMOFF for a gone device, but the fake's Munmap and Close still
        // succeed, so everything is released.
        grabber.reset();
        ExpectReleased();
    }
}

// Every destructor clears the current grabber, whichever it is; unloading the library deletes
// the current grabber.
TEST_F(V4L2Grabber, TheCurrentGrabberIsTheLastCreatedAndUnloadingDeletesIt) {
    // Test sources need no device, so these two open nothing on the fake.
    KvFrameGrabber* first = KvDLLInitFrameGrabber("test:2x2");
    KvFrameGrabber* second = KvDLLInitFrameGrabber("test:2x2");
    EXPECT_EQ(detail::CurrentGrabber(), second);
    // Deleting first clears the current grabber even though second was the current one.
    delete first;
    EXPECT_EQ(detail::CurrentGrabber(), nullptr);
    // With no current grabber this deletes nothing, so second stays valid and readable.
    detail::DeleteCurrentGrabber();  // nothing to delete: second is still ours
    EXPECT_EQ(second->GetWidth(), 2);
    delete second;

    // The pointer is deliberately not kept; the only way it is deleted below is through
    // DeleteCurrentGrabber, which must close the device.
    ASSERT_NE(KvDLLInitFrameGrabber(""), nullptr);
    EXPECT_EQ(fake.OpenCount(), 1);
    detail::DeleteCurrentGrabber();
    EXPECT_EQ(detail::CurrentGrabber(), nullptr);
    ExpectReleased();
}

TEST_F(V4L2Grabber, NoDisplayWindowNoGrabber) {
    // The fixture's BoundSink unbinds again in its destructor, so unbinding here early is
    // harmless.
    KvConnectIOWinServer(nullptr);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_TRUE(fake.opened.empty());
    // The driver text appears in the trace quoted, and here it is empty.
    EXPECT_EQ(traced, std::vector<std::string>{"VFW \"\": no display window bound"});
}

}  // namespace
