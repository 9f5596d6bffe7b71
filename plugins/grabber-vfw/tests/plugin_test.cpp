// The built plug-in, loaded as scripts load it: through KvInitFrameGrabber.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "plugins/grabber-vfw/tests/grabber_support.h"
#include "services/kernel/paths.h"
#include "services/kernel/plugin.h"
#include "services/testing/shell_run.h"

namespace {

using testing_grabber::BoundSink;

// Joined to KvProgramPath() both for the no-load check in the death test and for the nm listing of
// exported symbols.
const std::string kLibrary = "libKvFGVideoForWindows.so";

// Wrapping the raw pointer deletes each grabber when its test scope ends; a refused text yields an
// empty pointer, which compares equal to nullptr.
std::unique_ptr<KvFrameGrabber> Init(const char* text) {
    return std::unique_ptr<KvFrameGrabber>(KvInitFrameGrabber(text));
}

// "5x3x8" gives a 5 by 3 one-channel source whose pixel (x, y) in grab k is (x + y + k) % 256, so
// each Grab advances the frame count by one.
TEST(GrabberPlugin, EightBitTestSourceCountsFrames) {
    BoundSink bound;
    auto grabber = Init("vfw:test:5x3x8");
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->GetWidth(), 5);
    EXPECT_EQ(grabber->GetHeight(), 3);
    ASSERT_EQ(grabber->GetChannels(), 1);
    EXPECT_STREQ(grabber->GetName(), "VideoForWindows");
    for (unsigned k = 0; k < 3; ++k) {
        std::vector<std::uint8_t> plane(15);
        ASSERT_EQ(grabber->Grab(plane.data()), 1);
        for (unsigned y = 0; y < 3; ++y)
            for (unsigned x = 0; x < 5; ++x)
                ASSERT_EQ(plane[y * 5 + x], (x + y + k) % 256) << k << " " << x << " " << y;
        // Calls with -1, 0 and 1 must leave the frame sequence as it was, which the next
        // iteration's expected values check.
        grabber->Control(static_cast<std::int32_t>(k) - 1);  // does nothing
    }
    // Raw: the bitmap's rows bottom-up, each padded to 8 bytes; this is frame 3.
    std::vector<std::uint8_t> raw(24, 0x5A);
    ASSERT_EQ(grabber->GrabRaw(raw.data()), 1);
    // The first raw row is the bitmap's bottom row, y = 2 of frame 3: 2 + 3 + x gives 5 to 9, and
    // the three pad bytes overwrite the 0x5A fill with zeros.
    EXPECT_EQ(std::vector(raw.begin(), raw.begin() + 8),
              (std::vector<std::uint8_t>{5, 6, 7, 8, 9, 0, 0, 0}));
    // Offset 16 starts the third raw row, which is the top row y = 0: 0 + 0 + 3 = 3.
    EXPECT_EQ(raw[16], 3);
    // None of these calls may send or post anything to the bound display window.
    EXPECT_TRUE(bound.sink.messages.empty());
}

// With no size the test source is 640 by 480 with three planes: x + k, y + 2k and x + y, so the
// first two planes move on with each grab and the third stays fixed.
TEST(GrabberPlugin, DefaultTestSourceGivesRedGreenBluePlanes) {
    BoundSink bound;
    auto grabber = Init("VFW:test");
    ASSERT_NE(grabber, nullptr);
    ASSERT_EQ(grabber->GetWidth(), 640);
    ASSERT_EQ(grabber->GetHeight(), 480);
    ASSERT_EQ(grabber->GetChannels(), 3);
    // Each plane holds 307200 bytes, and the three lie back to back in the caller's buffer.
    const std::size_t plane = 640 * 480;
    std::vector<std::uint8_t> planes(3 * plane);
    for (unsigned k = 0; k < 2; ++k) {
        ASSERT_EQ(grabber->Grab(planes.data()), 1);
        for (unsigned y = 0; y < 480; ++y)
            for (unsigned x = 0; x < 640; ++x) {
                const std::size_t at = y * 640 + x;
                ASSERT_EQ(planes[at], (x + k) % 256) << x << " " << y;
                ASSERT_EQ(planes[plane + at], (y + 2 * k) % 256) << x << " " << y;
                ASSERT_EQ(planes[2 * plane + at], (x + y) % 256) << x << " " << y;
            }
    }
}

// Against the default source the plane order here is reversed: x + y comes first and x comes last.
TEST(GrabberPlugin, TopDownTestSourceKeepsThePositiveHeightAndBlueFirst) {
    BoundSink bound;
    auto grabber = Init("vfw:test:4x2,topdown");
    ASSERT_NE(grabber, nullptr);
    EXPECT_EQ(grabber->GetHeight(), 2);
    std::vector<std::uint8_t> planes(24);
    ASSERT_EQ(grabber->Grab(planes.data()), 1);
    // Planes blue (x + y), green (y), red (x) of frame 0.
    EXPECT_EQ(planes, (std::vector<std::uint8_t>{0, 1, 2, 3, 1, 2, 3, 4, 0, 0, 0, 0,
                                                 1, 1, 1, 1, 0, 1, 2, 3, 0, 1, 2, 3}));
}

// Each text differs from an accepted one in a single part: an empty size, a zero width, a missing
// height, a 16-bit depth, an unknown option, an oversized width, a longer word than test, or a
// fourth field.
TEST(GrabberPlugin, BadTestTextsGiveNull) {
    BoundSink bound;
    for (const char* text :
         {"VFW:test:", "VFW:test:0x3", "VFW:test:4x", "VFW:test:4x2x16", "VFW:test:4x2,bottomup",
          "VFW:test:99999x2", "VFW:testing", "VFW:test:4x2x8x8"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Init(text), nullptr);
    }
}

// The library must not be loaded before the check, so it runs in a fresh process.
TEST(GrabberPluginDeathTest, WithoutADisplayWindowNothingStaysLoaded) {
    // The threadsafe style re-runs the test binary for the child, so nothing loaded by earlier
    // tests in this process is present there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = std::string(KvProgramPath()) + kLibrary;
    // No BoundSink exists here; with RTLD_NOLOAD, dlopen returns null unless the library is
    // already resident, so exit code 0 needs both the refusal and the unload.
    EXPECT_EXIT(
        {
            const bool refused = Init("VFW:test") == nullptr;
            const bool unloaded = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD) == nullptr;
            std::exit(refused && unloaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GrabberPlugin, AnAbsentCameraIsNullWithATraceLine) {
    BoundSink bound;
    EXPECT_EQ(Init("VFW:/dev/video99"), nullptr);
    // The whole log is read and searched for the line, since it may hold lines written before this
    // test ran.
    std::ifstream log(std::string(KvProgramPath()) + "KvTrace.log");
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("VFW /dev/video99: open: No such file or directory\n"),
              std::string::npos)
        << text.str();
}

TEST(GrabberPlugin, ExportsItsInitialiserAlone) {
    // "nm -D --defined-only" lists only the dynamic symbols this library defines, one per line as
    // address, type and name.
    const kvtest::ShellRun run =
        kvtest::Shell("nm -D --defined-only " + std::string(KvProgramPath()) + kLibrary);
    ASSERT_EQ(run.code, 0) << run.output;
    std::vector<std::string> functions;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        // T, W and i are the nm types for text, weak and indirect functions; comparing the whole
        // vector demands exactly one such symbol.
        if (type == "T" || type == "W" || type == "i") functions.push_back(name);
    }
    EXPECT_EQ(functions, std::vector<std::string>{"KvDLLInitFrameGrabber"});
}

}  // namespace
