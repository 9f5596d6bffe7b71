/*
 * Tests the asynchronous writer: PutImage queues a file name with an image, a worker thread writes
 * them as BMP files, and Wait blocks until the queue is empty. Each test reads the files back with
 * QelReadBMP and checks the first pixel of a 64 x 48 image filled with one value. The tests cover
 * write order, draining on destruction, Wait's option to hold until a new image arrives, and going
 * on after a failed write.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "imaging/core/file_bmp.h"
#include "imaging/core/image_writer.h"
#include "imaging/core/tests/file_test_support.h"

using namespace filetest;

namespace {

QelImage<QelByte> Filled(int value) {
    return QelImage<QelByte>(QelRect{0, 0, 0, 0, 63, 47, 0, 0}, 1, static_cast<QelByte>(value));
}

int FirstPixel(const std::string& path) {
    return QelReadBMP(path.c_str())(0, 0, 0, 0, 0);
}

// Queueing same.bmp forty times checks that the writes happen in queue order, because only then
// does the last value, 39, survive.
TEST(CAsyncImageWriter, WritesEveryQueuedImageInOrder) {
    TempDir dir;
    {
        CAsyncImageWriter writer;
        writer.Wait();  // a fresh writer is idle
        for (int i = 0; i < 40; ++i) {
            writer.PutImage((dir / "n" + std::to_string(i) + ".bmp").c_str(), Filled(i));
            // The same name again and again: the last image queued must be the one left.
            writer.PutImage((dir / "same.bmp").c_str(), Filled(i));
        }
        writer.Wait();
        EXPECT_TRUE(writer.IsEmptyP());
        EXPECT_EQ(FirstPixel(dir / "same.bmp"), 39);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(FirstPixel(dir / "n" + std::to_string(i) + ".bmp"), i);
    }
}

// No Wait is called: the destructor must write every queued image before it returns.
TEST(CAsyncImageWriter, DestructionWritesWhatIsStillQueued) {
    TempDir dir;
    {
        CAsyncImageWriter writer;
        for (int i = 0; i < 20; ++i)
            writer.PutImage((dir / std::to_string(i) + ".bmp").c_str(), Filled(i));
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(FirstPixel(dir / std::to_string(i) + ".bmp"), i);
}

TEST(CAsyncImageWriter, SharedPixelsAreWrittenAsTheyAreWhenWritten) {
    TempDir dir;
    CAsyncImageWriter writer;
    const QelImage<QelByte> image = Filled(7);
    writer.PutImage((dir / "a.bmp").c_str(), image);
    writer.PutImage((dir / "b.bmp").c_str(), image);
    writer.Wait();
    EXPECT_EQ(ReadAll(dir / "a.bmp"), ReadAll(dir / "b.bmp"));
}

// With the option set, Wait holds until an image is put and written, even on an empty queue. The
// 50 ms sleep lets the waiter reach Wait first.
TEST(CAsyncImageWriter, WaitingForANewImage) {
    TempDir dir;
    CAsyncImageWriter writer;
    writer.SetWaitNewImage(true);
    bool done = false;
    std::thread waiter([&] {
        writer.Wait();
        done = std::filesystem::exists(dir / "late.bmp");
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    writer.PutImage((dir / "late.bmp").c_str(), Filled(3));
    waiter.join();
    EXPECT_TRUE(done);

    // Clearing the option again lets Wait return on an empty queue without a new image.
    writer.SetWaitNewImage(true);
    writer.SetWaitNewImage(false);
    writer.Wait();
}

// A failed write is reported and the worker goes on: later images are written and Wait returns.
TEST(CAsyncImageWriter, AFailedWriteDoesNotStopTheWriter) {
    TempDir dir;
    CAsyncImageWriter writer;
    // The error for the missing folder goes to standard output, captured here to check its text.
    testing::internal::CaptureStdout();
    writer.PutImage((dir / "missing/a.bmp").c_str(), Filled(1));
    writer.PutImage((dir / "b.bmp").c_str(), Filled(2));
    writer.Wait();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(
        out.find("Error en FileWriter: error when open file \"" + dir / "missing/a.bmp" + "\""),
        std::string::npos)
        << out;
    EXPECT_EQ(FirstPixel(dir / "b.bmp"), 2);
}

}  // namespace
