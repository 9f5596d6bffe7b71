// Files made to hurt the readers: tiny files whose headers declare huge pictures, data that
// does not decode, and writers aimed through symbolic links. Each is refused before anything
// is allocated for its picture, and a file whose pixels are really there still reads.
//
// Fixtures in data/ (written with libjpeg and libtiff):
//   progressive_46000.jpg  16 x 16 grey progressive JPEG whose frame header says 46000 x 46000
//   arithmetic_flat_4096.jpg  a real arithmetic-coded flat grey 4096 x 4096 picture, 125 bytes
//   arithmetic_46000.jpg  found by the JPEG fuzz driver: arithmetic-coded, 46000 x 46000 grey,
//       346 bytes, decodes without a complaint
//   zstd_23000.tif, zstd_double_46000.tif  one ZSTD strip of 1000 zero bytes under a header of
//       23000 x 23000 bytes, or 46000 x 46000 doubles
//   ycbcr_13000.tif  uncompressed 2 x 2 subsampled YCbCr, 13000 x 13000, 16 bytes of data
//   zstd_strips.tif, zstd_tiles.tif  40 x 30 in strips of 8 rows, 48 x 32 in 16 x 16 tiles,
//       pixels (x * 7 + y * 13) % 256
//   zstd_zeros_4200.tif  one ZSTD strip of 4200 x 4200 zeros (688 bytes)
//   ycbcr_16.tif  16 x 16 subsampled YCbCr, luma 100 + x rounded down to even, chroma neutral
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "imaging/core/file_bmp.h"
#include "imaging/core/file_jpeg.h"
#include "imaging/core/file_png.h"
#include "imaging/core/file_tiff.h"
#include "imaging/core/tests/file_test_support.h"
#include "services/platform/box.h"

using namespace filetest;

namespace {

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

TEST(QelJPEG, ProgressivePicturesLargerThanTheirFileAreRefused) {
    TempDir dir;
    const std::string bomb = Fixture("progressive_46000.jpg");
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(bomb.c_str()); }),
              "ReadJPEG: 46000 x 46000 picture larger than the file " + bomb + " holds");

    // The same file with its true size reads; with a first scan that holds no DC coefficients
    // it is refused before the decoder allocates anything.
    std::string bytes = ReadAll(bomb);
    const std::size_t frame = bytes.find("\xFF\xC2"), scan = bytes.find("\xFF\xDA");
    ASSERT_NE(frame, std::string::npos);
    ASSERT_NE(scan, std::string::npos);
    bytes.replace(frame + 5, 4, std::string("\0\x10\0\x10", 4));
    const std::string path = dir / "a.jpg";
    WriteAll(path, bytes);
    const QelImage<QelByte> small = QelReadJPEG(path.c_str());
    EXPECT_EQ(small.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 15, 15, 0, 0}));
    EXPECT_NEAR(small(7, 7, 0, 0, 0), 128, 2);
    bytes[scan + 7] = 1;  // Ss: an AC band first
    WriteAll(path, bytes);
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(path.c_str()); }),
              "ReadJPEG: damaged file " + path + ": the first scan holds no DC coefficients");
}

// Arithmetic-coded files are held to one bit per block as well. A flat picture coded below it
// is refused with them, even one that libjpeg wrote: nothing tells it from a forged header.
TEST(QelJPEG, ArithmeticCodedPicturesNeedABitPerBlock) {
    const std::string forged = Fixture("arithmetic_46000.jpg");
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(forged.c_str()); }),
              "ReadJPEG: 46000 x 46000 picture larger than the file " + forged + " holds");
    const std::string flat = Fixture("arithmetic_flat_4096.jpg");
    EXPECT_EQ(ThrownMessage([&] { QelReadJPEG(flat.c_str()); }),
              "ReadJPEG: 4096 x 4096 picture larger than the file " + flat + " holds");

    // The same 125 bytes as a 128 x 128 picture (256 blocks) are enough, and it reads.
    TempDir dir;
    std::string bytes = ReadAll(flat);
    const std::size_t frame = bytes.find("\xFF\xC9");
    ASSERT_NE(frame, std::string::npos);
    bytes.replace(frame + 5, 4, std::string("\0\x80\0\x80", 4));
    const std::string path = dir / "a.jpg";
    WriteAll(path, bytes);
    const QelImage<QelByte> small = QelReadJPEG(path.c_str());
    ASSERT_EQ(small.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 127, 127, 0, 0}));
    for (int at : {0, 60, 127}) EXPECT_EQ(small(at, 127 - at, 0, 0, 0), 128) << at;
}

// Compressions without a greatest expansion (here ZSTD) are decoded once before the picture is
// allocated: a header that promises more than the data holds is refused at once, whichever
// reader and pixel type, and not as a lack of memory.
TEST(QelTIFF, PicturesTheirDataCannotFillAreRefusedBeforeAllocation) {
    KvRecordingBoxHandler boxes;
    const struct {
        const char* file;
        QelGenericImage (*read)(const char*);
        const char* message;
    } cases[] = {
        {"zstd_23000.tif", [](const char* p) { return QelReadTIFF(p); },
         "TIFF Error: $ holds less data than its 23000 x 23000 picture needs"},
        {"zstd_23000.tif", [](const char* p) { return QelGenericImage(QelReadByteTIFF(p)); },
         "TIFF Error: $ holds less data than its 23000 x 23000 picture needs"},
        {"zstd_double_46000.tif", [](const char* p) { return QelReadTIFF(p); },
         "TIFF Error: $ holds less data than its 46000 x 46000 picture needs"},
        {"ycbcr_13000.tif", [](const char* p) { return QelGenericImage(QelReadByteTIFF(p)); },
         "TIFF Error: $ holds less data than its 13000 x 13000 picture needs"},
    };
    for (const auto& c : cases) {
        const std::string path = Fixture(c.file);
        std::string expected = c.message;
        if (const std::size_t at = expected.find('$'); at != std::string::npos)
            expected.replace(at, 1, path);
        try {
            c.read(path.c_str());
            ADD_FAILURE() << c.file << " read";
        } catch (const KvExcepIOError& e) {
            EXPECT_TRUE(StartsWith(e.what(), expected)) << c.file << ": " << e.what();
        }
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST(QelTIFF, DataThatDecodesReadsWhateverItsCompression) {
    const QelImage<QelByte> strips = QelReadTIFF(Fixture("zstd_strips.tif").c_str());
    ExpectSameImage(strips, Pattern<QelByte>(40, 30, 1));
    ExpectSameImage(QelReadByteTIFF(Fixture("zstd_strips.tif").c_str()), strips);
    ExpectSameImage(QelReadByteTIFF(Fixture("zstd_tiles.tif").c_str()),
                    Pattern<QelByte>(48, 32, 1));

    // A few hundred bytes of valid ZSTD may really hold a large picture (decoded in growing
    // pieces beyond 16 MiB).
    const QelImage<QelByte> zeros = QelReadTIFF(Fixture("zstd_zeros_4200.tif").c_str());
    ASSERT_EQ(zeros.GetRoD().Rect(), (QelRect{0, 0, 0, 0, 4199, 4199, 0, 0}));
    for (int at : {0, 2100, 4199}) EXPECT_EQ(zeros(at, at, 0, 0, 0), 0) << at;

    // Subsampled colour is measured by its own layout: 6 bytes per 2 x 2 pixels.
    const QelImage<QelByte> colour = QelReadByteTIFF(Fixture("ycbcr_16.tif").c_str());
    ASSERT_EQ(colour.GetCSz(), 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colour(4, 9, 0, 0, c), 104, 2) << c;

    // Data cut short is refused by the same decoding.
    TempDir dir;
    const std::string cut = dir / "cut.tif";
    const std::string bytes = ReadAll(Fixture("zstd_tiles.tif"));
    std::string damaged = bytes;
    for (std::size_t i = 16; i < 400; ++i) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    WriteAll(cut, damaged);
    EXPECT_THROW(QelReadByteTIFF(cut.c_str()), KvExcepIOError);
}

// Reads the TIFF file with the address space held to what the process has and 8 MB more, and
// exits: 0 for the out-of-memory exception naming the file, 2 for std::bad_alloc, else 1, 3 or 4.
[[noreturn]] void ReadTiffInLittleMemory(const std::string& path) {
    std::uint64_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t limit = pages * sysconf(_SC_PAGESIZE) + (8 << 20);
    const rlimit held{limit, limit};
    setrlimit(RLIMIT_AS, &held);
    try {
        QelReadTIFF(path.c_str());
        _exit(3);
    } catch (const KvExcepOutOfMemory& e) {
        _exit(std::string(e.what()) == "Not enough memory to read the image " + path ? 0 : 4);
    } catch (const std::bad_alloc&) {
        _exit(2);
    } catch (...) {
        _exit(1);
    }
}

// A picture larger than the memory left is the library's out-of-memory exception, not the
// standard library's (the 688-byte file decodes to 17.6 MB), in a child process.
TEST(QelImageFilesDeathTest, AllocationFailuresAreOutOfMemoryExceptions) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators cannot run in so little address space";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReadTiffInLittleMemory(Fixture("zstd_zeros_4200.tif")),
                ::testing::ExitedWithCode(0), "");
}

// A failure is reported once, by the exception: nothing on the terminal, no message box.
TEST(QelImageFiles, FailuresAreReportedOnlyByTheException) {
    TempDir dir;
    KvRecordingBoxHandler boxes;
    const std::string text = dir / "a.jpg";
    WriteAll(text, "%PDF not a picture");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(QelReadJPEG(text.c_str()), KvException);
    EXPECT_THROW(QelReadJPEG(Fixture("progressive_46000.jpg").c_str()), KvException);
    EXPECT_THROW(QelReadTIFF(Fixture("orient6.tif").c_str()), KvException);
    EXPECT_THROW(QelReadTIFF(Fixture("zstd_23000.tif").c_str()), KvException);
    EXPECT_THROW(QelReadPNG(text.c_str()), KvException);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// Saving through a symbolic link (relative, and through a second link) replaces the file it
// leads to; the links stay links.
TEST(QelImageFiles, WritersReplaceTheTargetOfALink) {
    TempDir dir;
    mkdir((dir / "real").c_str(), 0755);
    const std::string target = dir / "real/picture.bmp";
    WriteAll(target, "old contents");
    ASSERT_EQ(symlink("real/picture.bmp", (dir / "link.bmp").c_str()), 0);
    ASSERT_EQ(symlink("link.bmp", (dir / "link2.bmp").c_str()), 0);
    const QelImage<QelByte> image = Pattern<QelByte>(5, 3, 3);
    QelWriteBMP(image, (dir / "link2.bmp").c_str());
    for (const char* link : {"link.bmp", "link2.bmp"}) {
        struct stat info;
        ASSERT_EQ(lstat((dir / link).c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << link;
    }
    ExpectSameImage(QelReadBMP(target.c_str()), image);
}

// Writers put a new regular file in place of a regular one only: a pipe, a socket or a device
// stays what it was, and the writer says which file it could not write.
TEST(QelImageFiles, WritersRefuseToReplaceSpecialFiles) {
    TempDir dir;
    const QelImage<QelByte> image = Pattern<QelByte>(5, 3, 3);
    const std::string pipe = dir / "pipe", socketFile = dir / "socket", device = dir / "device";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketFile.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<std::string> targets{pipe, socketFile};
    // A character device like /dev/null, where the system lets us make one.
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) targets.push_back(device);
    struct Writer {
        const char* name;
        std::function<void(const char*)> write;
        const char* message;
    } writers[] = {
        {"bmp", [&](const char* p) { QelWriteBMP(image, p); }, "error when open file \"%s\""},
        {"tiff", [&](const char* p) { QelWriteTIFF(image, p); }, "Error opening TIFF %s"},
        {"png", [&](const char* p) { QelWritePNG(image, p); }, "error opening \"%s\""},
    };
    for (const std::string& target : targets) {
        struct stat before;
        ASSERT_EQ(stat(target.c_str(), &before), 0);
        for (const Writer& w : writers) {
            char message[512];
            std::snprintf(message, sizeof message, w.message, target.c_str());
            EXPECT_EQ(ThrownMessage([&] { w.write(target.c_str()); }), message) << w.name;
            struct stat after;
            ASSERT_EQ(stat(target.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode, before.st_mode) << w.name << " " << target;
            EXPECT_EQ(after.st_ino, before.st_ino) << w.name << " " << target;
        }
    }
    close(listener);
}

// A file without write permission is left as it is, as a shell redirect leaves it. Root may
// write any file, so under root the writer runs in a child process as an unprivileged user.
TEST(QelImageFiles, WritersRefuseAReadOnlyFile) {
    TempDir dir;
    ASSERT_EQ(chmod(dir.Path().c_str(), 0777), 0);  // the folder itself is writable to anyone
    const std::string target = dir / "read-only.bmp";
    WriteAll(target, "old contents");
    ASSERT_EQ(chmod(target.c_str(), 0444), 0);
    const auto attempt = [&] {
        return ThrownMessage([&] { QelWriteBMP(Pattern<QelByte>(5, 3, 3), target.c_str()); });
    };
    const std::string expected = "error when open file \"" + target + "\"";
    if (geteuid() != 0) {
        EXPECT_EQ(attempt(), expected);
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            constexpr uid_t kNobody = 65534;
            _exit(setgid(kNobody) == 0 && setuid(kNobody) == 0 && attempt() == expected ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(ReadAll(target), "old contents");
    // Once writable it is replaced as any file is, keeping its permissions.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    QelWriteBMP(Pattern<QelByte>(5, 3, 3), target.c_str());
    ExpectSameImage(QelReadBMP(target.c_str()), Pattern<QelByte>(5, 3, 3));
}

// Saving to one name of a hard-linked file puts a new file under that name: the other names
// keep the old contents (as documented).
TEST(QelImageFiles, WritersGiveAHardLinkedNameANewFile) {
    TempDir dir;
    const std::string target = dir / "picture.bmp", other = dir / "other.bmp";
    WriteAll(target, "old contents");
    ASSERT_EQ(link(target.c_str(), other.c_str()), 0);
    QelWriteBMP(Pattern<QelByte>(5, 3, 3), target.c_str());
    ExpectSameImage(QelReadBMP(target.c_str()), Pattern<QelByte>(5, 3, 3));
    EXPECT_EQ(ReadAll(other), "old contents");
}

}  // namespace
