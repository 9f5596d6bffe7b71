// A client program of its own folder against Kvdesk's display service: the built Kvdesk, and the
// service of a test application whose windows are grabbed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "desk/book_doc.h"
#include "desk/book_view.h"
#include "desk/image_doc.h"
#include "desk/image_view.h"
#include "desk/tcp_service.h"
#include "desk/tests/desk_fixture.h"
#include "services/kernel/paths.h"
#include "services/platform/ini.h"
#include "services/platform/socket.h"
#include "services/testing/temp_files.h"

extern char** environ;

namespace {

const std::string kProgram = std::string(KvProgramPath()) + "Kvdesk";
const std::string kClient = KV_TCP_CLIENT;

// A loopback port that nothing listens on now.
int FreePort() {
    const int fd = detail::OpenTcpSocket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), size);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    detail::CloseSocket(fd);
    return ntohs(address.sin_port);
}

// True once something listens on 127.0.0.1:port, seen without connecting (a connection would
// be a client of the service).
bool Listening(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (local == wanted && state == "0A") return true;
    }
    return false;
}

// A process with the arguments, its standard output and error to the file when one is named;
// killed if it is still running at the end.
class Process {
public:
    explicit Process(std::vector<std::string> args, const std::string& output = "") {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        }
        if (posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    // True once the process has ended (or never started); Code() is then its exit code, -1
    // when it did not exit normally.
    bool Ended() {
        int status = 0;
        if (m_Pid > 0 && waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            m_Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return m_Pid <= 0;
    }
    int Code() const { return m_Code; }
    // The exit code, -1 when it did not end within the limit.
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!Ended() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return Ended() ? m_Code : -1;
    }

private:
    pid_t m_Pid = -1;
    int m_Code = -1;
};

// The client's Kvbase.ini is one file for every test that runs the client, and ctest runs tests
// side by side: each holds this lock from aiming the client until it has ended.
class ClientLock {
public:
    ClientLock() : m_Fd(open((kClient + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_GE(m_Fd, 0) << kClient << ".lock";
        if (m_Fd >= 0) flock(m_Fd, LOCK_EX);
    }
    ~ClientLock() {
        if (m_Fd >= 0) close(m_Fd);
    }

private:
    int m_Fd;
};

// Points the client's Kvbase.ini at the port, with no server to start.
void AimClient(int port) {
    const std::string ini = kClient.substr(0, kClient.rfind('/') + 1) + "Kvbase.ini";
    ASSERT_TRUE(
        KvIniWrite(ini, "TCP_DISPLAY_SERVER", "SERVER", "LOCALHOST:" + std::to_string(port)));
    ASSERT_TRUE(KvIniWrite(ini, "TCP_DISPLAY_SERVER", "RUN", ""));
}

TEST(TcpProgramTest, KvdeskWithPortExitsOnceItsOnlyClientHasProbedAndGone) {
    const int port = FreePort();
    ClientLock lock;
    AimClient(port);
    static const kvtest::TempDir config;  // stays the process's settings folder
    setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Process desk({kProgram, "/PORT=" + std::to_string(port)});
    for (int i = 0; i < 1000 && !Listening(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Listening(port));
    Process client({kClient, "probe"});
    EXPECT_EQ(client.Wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(desk.Wait(std::chrono::seconds(60)), 0);
}

// The picture the client sends: pixel (x, y) of its 64 x 48 image is (4x, 5y, 200).
QRgb SentPixel(int x, int y) {
    return qRgb(4 * x, 5 * y, 200);
}

// The grabbed image view against its own transform: every client point whose canvas point is
// on the image shows that pixel, every other the window colour. At a fitted zoom only points
// well inside a pixel's block are compared (the painter may round a border either way). Returns
// how many points showed the image.
int ExpectImageShown(CImageView& view, const char* when) {
    const QImage shot = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint scroll = view.ScrollPosition();
    const auto canvas = [&](int x, int y) {
        return view.ViewToImage({x + scroll.x(), y + scroll.y()});
    };
    int onImage = 0, wrong = 0;
    for (int y = 1; y + 1 < shot.height(); ++y)
        for (int x = 1; x + 1 < shot.width(); ++x) {
            const CPoint at = canvas(x, y);
            if (view.GetZoom() == 0 && (canvas(x - 1, y - 1) != at || canvas(x + 1, y + 1) != at))
                continue;
            const bool inside = at.x >= 0 && at.x < 64 && at.y >= 0 && at.y < 48;
            onImage += inside;
            const QRgb expected = inside ? SentPixel(at.x, at.y) : qRgb(255, 255, 255);
            if (shot.pixel(x, y) != expected && ++wrong <= 5)
                ADD_FAILURE() << when << ": client (" << x << ", " << y << "), canvas (" << at.x
                              << ", " << at.y << ") shows " << std::hex << shot.pixel(x, y)
                              << " instead of " << expected << std::dec;
        }
    EXPECT_EQ(wrong, 0) << when << ": points showing the wrong colour";
    return onImage;
}

class TcpEndToEndTest : public DeskTest {};

TEST_F(TcpEndToEndTest, AClientProgramsImageAndBookAreShownWhereTheViewsPutThem) {
    KvdeskDisplayService service(*app);
    app->m_ServiceRunning = true;
    service.Start(0);
    ASSERT_TRUE(service.WaitListening(std::chrono::seconds(60))) << "the service did not listen";

    // The client opens both windows, prints their ids and leaves; with it the service ends.
    ClientLock lock;
    AimClient(service.BoundPort());
    const std::string output = testing::TempDir() + "/tcp-client-show.txt";
    Process client({kClient, "show"}, output);
    const bool ended = ServeUntil([&] { return client.Ended(); });
    std::ifstream file(output);
    const std::string printed{std::istreambuf_iterator<char>(file), {}};
    ASSERT_TRUE(ended) << "the client did not end within 60 s";
    ASSERT_EQ(client.Code(), 0) << "the client printed:\n" << printed;
    // Its last line holds the ids (the link's own line comes first).
    std::uint32_t imageId = 0, bookId = 0;
    std::istringstream(printed.substr(printed.rfind('\n', printed.size() - 2) + 1)) >> imageId >>
        bookId;
    EXPECT_TRUE(ServeUntil([&] { return !service.Running(); }))
        << "the service still runs after its only client has gone";
    for (const KvBox& box : boxes.Boxes()) ADD_FAILURE() << box.text;

    // The image window: at the zoom it opened with, then 3 times magnified.
    auto* imageDoc = dynamic_cast<CImageDoc*>(KvdeskDocument::FromWindowId(imageId));
    ASSERT_NE(imageDoc, nullptr) << "no image window has the id " << imageId;
    ASSERT_NE(FrameOf(imageId), nullptr);
    auto* image = dynamic_cast<CImageView*>(FrameOf(imageId)->GetView());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(imageDoc->GetCount(), 1);
    EXPECT_GT(ExpectImageShown(*image, "as opened"), 0);
    image->SetZoom(3);
    ASSERT_EQ(image->ScrollPosition(), QPoint(0, 0));  // 192 x 144 fits the window
    // The view's first row and column are not compared.
    EXPECT_EQ(ExpectImageShown(*image, "zoom 3"), (3 * 64 - 1) * (3 * 48 - 1));
    // Known places: pixel (x, y) is the block from client (3x, 3y); its readout names it.
    const QImage shot = image->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    for (const QPoint& pixel : {QPoint(0, 0), QPoint(63, 0), QPoint(10, 20), QPoint(63, 47)})
        EXPECT_EQ(shot.pixel(3 * pixel.x() + 1, 3 * pixel.y() + 1), SentPixel(pixel.x(), pixel.y()))
            << pixel.x() << ", " << pixel.y();
    EXPECT_EQ(shot.pixel(3 * 64 + 1, 10), qRgb(255, 255, 255));
    EXPECT_EQ(image->ReadOut({31, 61}).first, "Im[10,20]=(40, 100, 200)");

    // The book window, fitted at its drawing: the line red and the rectangle blue where the
    // view's transform puts their world points, the y axis up.
    auto* bookDoc = dynamic_cast<CGraphBookDoc*>(KvdeskDocument::FromWindowId(bookId));
    ASSERT_NE(bookDoc, nullptr) << "no book window has the id " << bookId;
    CGraphBookView& book = bookDoc->FirstView();
    const QImage page = book.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const KvViewTransform& transform = book.GetViewTransform();
    EXPECT_GT(transform(0, 0), 1);
    EXPECT_LT(transform(1, 1), 0);
    const auto colourAt = [&](double x, double y) {
        const KvPoint at = transform.Apply(KvPoint(x, y));
        const QPoint client(static_cast<int>(std::lround(at.x)),
                            static_cast<int>(std::lround(at.y)));
        EXPECT_TRUE(page.rect().contains(client)) << x << ", " << y;
        return QColor(page.pixel(client));
    };
    for (double t : {15.0, 30.0, 50.0, 85.0})
        EXPECT_EQ(colourAt(t, t), QColor(255, 0, 0)) << "line at " << t << ", " << t;
    const double edges[][2] = {{40, 60}, {50, 90}, {20, 75}, {80, 70}};
    for (const auto& p : edges)
        EXPECT_EQ(colourAt(p[0], p[1]), QColor(0, 0, 255))
            << "rectangle at " << p[0] << ", " << p[1];
    for (const auto& p : {std::pair{70.0, 30.0}, std::pair{85.0, 20.0}, std::pair{50.0, 75.0}})
        EXPECT_EQ(colourAt(p.first, p.second), QColor(255, 255, 255))
            << "empty page at " << p.first << ", " << p.second;
}

}  // namespace
