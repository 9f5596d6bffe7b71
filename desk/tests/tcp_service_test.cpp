// The TCP display service against raw peers on a loopback port: malformed requests close only
// their own connection without a box, well-formed clients are served after them, ids are
// checked against their window's kind, and the service's start and end.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <set>

#include "desk/commands.h"
#include "desk/console_doc.h"
#include "desk/gui_thread.h"
#include "desk/port_dlg.h"
#include "desk/tcp_service.h"
#include "desk/tests/desk_fixture.h"
#include "services/book/kvdisplay.h"
#include "services/book/kvgraphbook.h"
#include "services/book/kvgraphbookprimitives.h"
#include "services/kernel/console.h"
#include "services/platform/socket.h"
#include "services/testing/link_test_util.h"
#include "services/testing/wire_test_util.h"

namespace {

using link_test::Wire;

// A raw peer of the service.
class Peer {
public:
    explicit Peer(int port) : m_Fd(detail::OpenTcpSocket()) {
        connected = detail::ConnectIPv4(m_Fd, 0x7F000001u, static_cast<std::uint16_t>(port)) == 0;
    }
    ~Peer() { detail::CloseSocket(m_Fd); }
    int Fd() const { return m_Fd; }
    void Send(const std::string& bytes) { ::send(m_Fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // True when the service closes the connection (end of stream or reset) within the time.
    bool Closed() {
        pollfd p{m_Fd, POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 20000) == 1 && ::recv(m_Fd, &byte, 1, 0) <= 0;
    }
    std::int32_t ReadInt() {
        const std::string bytes = link_test::ReadBytes(m_Fd, 4);
        if (bytes.size() != 4) return -999;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
        return static_cast<std::int32_t>(v);
    }
    bool connected = false;

private:
    int m_Fd;
};

Wire OpenFields(std::int32_t code, const std::string& name) {
    return std::move(Wire().Int(code).Str(name).Str(name).Int(-1).Int(-1).Int(-1).Int(-1).Int(1));
}

// A page image block of the given sizes (the raster follows only when sizes are sane).
Wire ImageBlock(std::int32_t width, std::int32_t height, std::int32_t channels) {
    Wire block;
    block.Str("img").Int(width).Int(height).Int(channels).Int(0).Int(0);
    if (width > 0 && height > 0 && width <= 64 && height <= 64 && (channels == 1 || channels == 3))
        block.Raw(
            std::string(static_cast<std::size_t>((width * channels + 3) / 4 * 4 * height), '\x7f'));
    return block;
}

// A book of one page whose container holds what follows the header.
std::string BookHeader() {
    Wire book;
    book.Int(0).Int(1).Str("p").Int(0).Int(0).Int(0).Int(7).Raw(wire_test::Identity());
    for (int i = 0; i < 4; ++i) book.Raw(wire_test::Double(0));
    book.Int(0);
    return book;
}

// A real book with a two-point polyline, its point count raised past its room.
std::string BookWithCountPastCapacity() {
    KvGraphBook book;
    KvGraphPage* page = book.NewPage("p");
    const KvPoint points[2] = {KvPoint(1234.5, 1), KvPoint(2, 2)};
    page->PushBack(new KvGEPolyLine(points, 2));
    std::string bytes = wire_test::Capture([&](int fd) { book.Send(fd); });
    const std::string counts = Wire().Int(2).Int(2).Raw(wire_test::Double(1234.5));
    const std::size_t at = bytes.find(counts);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos) bytes.replace(at + 4, 4, Wire().Int(3).Bytes());
    return bytes;
}

// An image window's document as far as the service needs one: it keeps the images it is
// sent, and closes or lets go of its window when told.
class HeldImages : public KvdeskDocument {
public:
    HeldImages() {
        SetRequestHandler(KV_MSG_IMAGE_CLEAR, [this](const KvdeskRequest&) { images.clear(); });
        SetRequestHandler(KV_MSG_IMAGE_ADD, [this](const KvdeskRequest& r) { Take(r.lParam); });
        SetRequestHandler(KV_MSG_IMAGE_SET, [this](const KvdeskRequest& r) {
            images.clear();
            Take(r.lParam);
        });
        SetRequestHandler(KV_MSG_IMAGE_CLOSE, [this](const KvdeskRequest&) {
            attached = false;
            for (CSimpleChildFrame* frame : std::vector<CSimpleChildFrame*>(GetFrames()))
                frame->close();
        });
        SetRequestHandler(KV_MSG_IMAGE_DETACH, [this](const KvdeskRequest&) { attached = false; });
    }
    void ReceivePayload(void* payload) override { Take(reinterpret_cast<LPARAM>(payload)); }
    bool CanCloseFrame() const override { return !attached; }

    void Take(LPARAM list) {
        for (auto** image = reinterpret_cast<KvImage**>(list); image && *image; ++image) {
            images.emplace_back(*image);
            ++received;
        }
    }
    std::vector<std::unique_ptr<KvImage>> images;
    bool attached = true;
    static inline std::atomic<int> received{0};
};

class TcpServiceTest : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        app->GetImageTemplate()->SetFactory([] { return std::make_unique<HeldImages>(); });
        HeldImages::received = 0;
        service = std::make_unique<KvdeskDisplayService>(*app);
        app->m_ServiceRunning = true;
        service->Start(0);
        ASSERT_TRUE(service->WaitListening(std::chrono::seconds(10)));
        port = service->BoundPort();
    }
    void TearDown() override {
        KvDisconnectIOServer();
        service.reset();
        DeskTest::TearDown();
    }

    std::unique_ptr<KvdeskDisplayService> service;
    int port = 0;
};

TEST_F(TcpServiceTest, MalformedRequestsCloseOnlyTheirConnectionWithoutABox) {
    // A console window to name under the wrong kind of request.
    std::uint32_t console = 0;
    OnOtherThread([&] { console = OpenWindow(KV_MSG_CONSOLE_OPEN, "held console"); });
    ASSERT_NE(console, 0u);
    const std::int32_t consoleId = static_cast<std::int32_t>(console);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string wide = ImageBlock(65536, 65536, 3);
    const Case cases[] = {
        {"truncated code", std::string("\x01\x00", 2)},
        {"truncated name", Wire().Int(1).Int(10).Raw("abc")},
        {"truncated image block", OpenFields(1, "t").Int(1).Str("img").Int(4)},
        {"truncated raster",
         OpenFields(1, "t").Int(1).Raw(ImageBlock(8, 8, 1).Bytes().substr(0, 40))},
        {"256 images", OpenFields(1, "t").Int(256)},
        {"-1 images", OpenFields(1, "t").Int(-1)},
        {"width -1", OpenFields(1, "t").Int(1).Raw(ImageBlock(-1, 4, 1))},
        {"width 0", OpenFields(1, "t").Int(1).Raw(ImageBlock(0, 4, 1))},
        {"height 0 in the second image",
         OpenFields(1, "t").Int(2).Raw(ImageBlock(4, 4, 1)).Raw(ImageBlock(4, 0, 3))},
        {"channels 2", OpenFields(1, "t").Int(1).Raw(ImageBlock(4, 4, 2))},
        {"width x height overflowing", OpenFields(1, "t").Int(1).Raw(wide)},
        {"origin past int", OpenFields(1, "t")
                                .Int(1)
                                .Str("o")
                                .Int(4)
                                .Int(4)
                                .Int(1)
                                .Int(INT32_MAX - 1)
                                .Int(0)
                                .Raw(std::string(16, '\0'))},
        {"name length -1", Wire().Int(1).Int(-1)},
        {"name length 2^30", Wire().Int(100).Int(1 << 30)},
        {"console text length -1", Wire().Int(101).Int(consoleId).Int(-1)},
        {"unknown id", Wire().Int(4).Int(987654)},
        {"id 0 under a window code", Wire().Int(5).Int(0)},
        {"console id under an image code", Wire().Int(5).Int(consoleId)},
        {"console id under an image add",
         Wire().Int(2).Int(consoleId).Int(1).Raw(ImageBlock(2, 2, 1))},
        {"console id under a book code", Wire().Int(205).Int(consoleId)},
        {"code 7", Wire().Int(7)},
        {"code 150", Wire().Int(150)},
        {"code -1", Wire().Int(-1)},
        {"book with tag 15", OpenFields(201, "b").Int(0).Int(1).Raw(BookHeader()).Int(15)},
        {"book with count past capacity",
         OpenFields(201, "b").Int(0).Int(1).Raw(BookWithCountPastCapacity())},
        {"book page count then nothing", OpenFields(201, "b").Int(0).Int(1).Int(0).Int(5)},
    };
    // The service ends with its last client: one that has probed holds it open between the
    // cases.
    Peer holder(port);
    holder.Send(Wire().Int(0));
    OnOtherThread([&] {
        for (const Case& c : cases) {
            Peer peer(port);
            ASSERT_TRUE(peer.connected) << c.what;
            peer.Send(c.bytes);
            // A truncated request ends when the peer stops sending.
            ::shutdown(peer.Fd(), SHUT_WR);
            EXPECT_TRUE(peer.Closed()) << c.what;
        }
    });
    for (const KvBox& box : boxes.Boxes()) ADD_FAILURE() << box.text;
    // The console named wrongly is untouched, and nothing else was opened.
    ASSERT_NE(KvdeskDocument::FromWindowId(console), nullptr);
    EXPECT_TRUE(app->GetImageTemplate()->GetDocuments().empty());
    EXPECT_TRUE(app->GetGraphBookTemplate()->GetDocuments().empty());

    // A well-formed client is served afterwards, through the display clients themselves.
    std::intptr_t id = 0, again = 0, consoleOpened = 0;
    OnOtherThread([&] {
        KvConnectIOTCPServer(("LOCALHOST:" + std::to_string(port)).c_str());
        KvDisplayImage window;
        KvImage* images[] = {new KvImage("a", 2, 2, 1), nullptr};
        window.Open("served", "served", -1, -1, -1, -1, images, true);
        id = window.GetId();
        KvDisplayImage second;
        second.Open("served", "served", -1, -1, -1, -1, nullptr, true);
        again = second.GetId();
        second.Detach();
        KvConsole stream;
        stream.Open("tcp console", "tcp console", -1, -1, -1, -1, true);
        consoleOpened = stream.GetId();
        std::ostream out(&stream);
        out << "hello over tcp\n" << std::flush;
        window.Detach();
        stream.Detach();
        KvDisconnectIOServer();
    });
    EXPECT_NE(id, 0);
    EXPECT_EQ(again, id);  // the same name answers the same window
    ASSERT_NE(KvdeskDocument::FromWindowId(static_cast<std::uint32_t>(id)), nullptr);
    EXPECT_EQ(KvdeskDocument::FromWindowId(static_cast<std::uint32_t>(id))->GetDocTemplate(),
              app->GetImageTemplate());
    auto* written = dynamic_cast<CConsoleDoc*>(
        KvdeskDocument::FromWindowId(static_cast<std::uint32_t>(consoleOpened)));
    ASSERT_NE(written, nullptr);
    // Requests without an answer may still be on their way.
    EXPECT_TRUE(
        ServeUntil([&] { return written->GetText().find("hello over tcp") != std::string::npos; }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TcpServiceTest, ClientsAreServedAtOnceAndTheServiceEndsWithTheLast) {
    // A silent client holds its own connection only.
    Peer silent(port);
    ASSERT_TRUE(silent.connected);
    OnOtherThread([&] {
        Peer a(port), b(port);
        a.Send(OpenFields(100, "first console"));
        b.Send(OpenFields(100, "second console"));
        const std::int32_t idA = a.ReadInt(), idB = b.ReadInt();
        EXPECT_GT(idA, 0);
        EXPECT_GT(idB, 0);
        EXPECT_NE(idA, idB);
        b.Send(Wire().Int(0).Int(106).Int(idB));
        a.Send(Wire().Int(105).Int(idA));
        a.Send(Wire().Int(0));
    });
    EXPECT_TRUE(ServeUntil([&] { return app->GetConsoleTemplate()->GetDocuments().size() == 1; }));
    EXPECT_TRUE(service->Running());
    EXPECT_TRUE(app->m_ServiceRunning);
    ::shutdown(silent.Fd(), SHUT_RDWR);
    EXPECT_TRUE(ServeUntil([&] { return !service->Running(); }));
    EXPECT_FALSE(app->m_ServiceRunning);
    EXPECT_EQ(service->ClientsServed(), 3);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TcpServiceTest, ConsoleLinesAndKeysComeBackToTheirClient) {
    // Runs on the GUI thread, where the console lives, from the client's thread.
    const auto onGui = [&](const std::function<void()>& work) {
        detail::CallAndWait(app->GetMainFrame(), work);
    };
    OnOtherThread([&] {
        Peer peer(port);
        peer.Send(OpenFields(100, "keys"));
        const std::int32_t id = peer.ReadInt();
        ASSERT_GT(id, 0);
        CConsoleDoc* console = nullptr;
        onGui([&] { console = dynamic_cast<CConsoleDoc*>(KvdeskDocument::FromWindowId(id)); });
        ASSERT_NE(console, nullptr);
        peer.Send(Wire().Int(102).Int(id));
        for (bool reading = false; !reading;) onGui([&] { reading = console->IsReading(); });
        onGui([&] {
            for (char c : std::string("ab\r")) console->KeyIn(static_cast<unsigned char>(c));
        });
        EXPECT_EQ(peer.ReadInt(), 3);
        EXPECT_EQ(link_test::ReadBytes(peer.Fd(), 3), "ab\n");
        // Keys typed while no line is read: this client read last, so they answer it.
        onGui([&] { console->KeyIn('z'); });
        peer.Send(Wire().Int(103).Int(id).Int(104).Int(id).Int(104).Int(id));
        EXPECT_EQ(peer.ReadInt(), 1);
        EXPECT_EQ(peer.ReadInt(), 'z');
        EXPECT_EQ(peer.ReadInt(), 0xFFFF);
        peer.Send(Wire().Int(105).Int(id));
    });
    EXPECT_TRUE(ServeUntil([&] { return app->GetConsoleTemplate()->GetDocuments().empty(); }));
    for (const KvBox& box : boxes.Boxes()) ADD_FAILURE() << box.text;
}

TEST_F(TcpServiceTest, ThirtyTwoClientsAtOnceGetTheirOwnWindows) {
    constexpr int kClients = 32;
    std::int32_t ids[kClients] = {}, again[kClients] = {};
    // Holds the service open until every client has connected (it ends with its last client).
    auto holder = std::make_unique<Peer>(port);
    holder->Send(Wire().Int(0));
    OnOtherThread([&] {
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i)
            clients.emplace_back([&, i] {
                Peer peer(port);
                const std::string name = "window " + std::to_string(i);
                peer.Send(OpenFields(1, name).Int(1).Raw(ImageBlock(4, 4, 1)));
                ids[i] = peer.ReadInt();
                peer.Send(Wire()
                              .Int(2)
                              .Int(ids[i])
                              .Int(2)
                              .Raw(ImageBlock(3, 3, 3))
                              .Raw(ImageBlock(5, 2, 1)));
                peer.Send(Wire().Int(3).Int(ids[i]).Int(1).Raw(ImageBlock(6, 6, 3)));
                peer.Send(Wire().Int(4).Int(ids[i]).Int(0));
                // The same name answers the same window.
                peer.Send(OpenFields(1, name).Int(0));
                again[i] = peer.ReadInt();
                peer.Send(Wire().Int(5).Int(ids[i]));
                peer.Send(Wire().Int(0));
            });
        for (std::thread& client : clients) client.join();
        holder.reset();
    });
    std::set<std::int32_t> distinct;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_GT(ids[i], 0) << i;
        EXPECT_EQ(again[i], ids[i]) << i;
        distinct.insert(ids[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kClients));
    EXPECT_TRUE(ServeUntil(
        [&] { return app->GetImageTemplate()->GetDocuments().empty() && !service->Running(); }));
    EXPECT_EQ(HeldImages::received, kClients * 4);
    for (const KvBox& box : boxes.Boxes()) ADD_FAILURE() << box.text;
}

// A connection that has gone quiet after a request is closed once the idle time has passed,
// so that idle peers cannot hold every client slot.
TEST_F(TcpServiceTest, IdleConnectionsAreClosed) {
    service->SetIdleTime(std::chrono::milliseconds(200));
    Peer idle(port);
    ASSERT_TRUE(idle.connected);
    idle.Send(Wire().Int(0));
    bool closed = false;
    OnOtherThread([&] { closed = idle.Closed(); });
    EXPECT_TRUE(closed);
    EXPECT_TRUE(ServeUntil([&] { return service->ClientsConnected() == 0; }));
}

TEST_F(TcpServiceTest, ConnectionsPastTheLimitAreClosedAtOnce) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < KvdeskDisplayService::kMaxClients; ++i) {
        peers.push_back(std::make_unique<Peer>(port));
        peers.back()->Send(Wire().Int(0));
    }
    ASSERT_TRUE(ServeUntil(
        [&] { return service->ClientsConnected() == KvdeskDisplayService::kMaxClients; }));
    Peer extra(port);
    ASSERT_TRUE(extra.connected);
    EXPECT_TRUE(extra.Closed());
    peers.clear();
    EXPECT_TRUE(ServeUntil([&] { return !service->Running(); }));
}

TEST_F(TcpServiceTest, TheServiceBindsLoopbackOrTheSetAddressAndTheLowBitsOfThePort) {
    KvDisconnectIOServer();
    service.reset();
    // 65536 + p binds p (only the low 16 bits reach the socket).
    EXPECT_EQ(KvdeskServicePort(65536), 0);
    EXPECT_EQ(KvdeskServicePort(66256), 720);
    KvdeskDisplayService probe(*app);
    probe.Start(0);
    ASSERT_TRUE(probe.WaitListening(std::chrono::seconds(10)));
    const int free = probe.BoundPort();
    probe.Stop();

    KvdeskDisplayService wrapped(*app);
    wrapped.Start(65536 + free);
    ASSERT_TRUE(wrapped.WaitListening(std::chrono::seconds(10)));
    EXPECT_EQ(wrapped.BoundPort(), free);
    // Not reachable on another address of the host than loopback.
    std::uint32_t own = 0;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    if (detail::ResolveIPv4(host, own) && (own >> 24) != 127) {
        const int fd = detail::OpenTcpSocket();
        EXPECT_NE(detail::ConnectIPv4(fd, own, static_cast<std::uint16_t>(free)), 0);
        detail::CloseSocket(fd);
    }
    wrapped.Stop();

    // A port in use: the set-up error is shown and the service ends.
    KvdeskDisplayService first(*app), second(*app);
    first.Start(0);
    ASSERT_TRUE(first.WaitListening(std::chrono::seconds(10)));
    second.Start(first.BoundPort());
    EXPECT_TRUE(ServeUntil([&] { return !second.Running(); }));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "bind() failed.\n");
    first.Stop();

    // LISTEN names another address; a bad one is a set-up error naming it.
    const std::string ini = testing::TempDir() + "/tcp-service-Kvbase.ini";
    KvIniWrite(ini, "TCP_DISPLAY_SERVER", "LISTEN", "no.such.host.invalid");
    detail::SetDisplayLinkIniPath(ini);
    KvdeskDisplayService badAddress(*app);
    badAddress.Start(0);
    EXPECT_TRUE(ServeUntil([&] { return !badAddress.Running(); }));
    ASSERT_EQ(boxes.Boxes().size(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text,
              "Kvbase.ini [TCP_DISPLAY_SERVER] LISTEN=no.such.host.invalid names no address of "
              "this host");
    KvIniWrite(ini, "TCP_DISPLAY_SERVER", "LISTEN", "127.0.0.2");
    KvdeskDisplayService other(*app);
    other.Start(0);
    ASSERT_TRUE(other.WaitListening(std::chrono::seconds(10)));
    Peer onLoopback(other.BoundPort());
    EXPECT_FALSE(onLoopback.connected);
    const int fd = detail::OpenTcpSocket();
    EXPECT_EQ(detail::ConnectIPv4(fd, 0x7F000002u, static_cast<std::uint16_t>(other.BoundPort())),
              0);
    detail::CloseSocket(fd);
    other.Stop();
    detail::SetDisplayLinkIniPath("");
}

TEST_F(TcpServiceTest, TheMenuStartsTheServiceOnThePortOfTheDialog) {
    KvDisconnectIOServer();
    service.reset();
    app->m_ServiceRunning = false;
    // The dialog: the current port shown, Spanish texts, OK only for a number in the range.
    CServerPortDlg dialog;
    dialog.m_Port = 720;
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(dialog.windowTitle(), "Puerto del servicio");
        EXPECT_EQ(dialog.PortEdit()->text(), "720");
        EXPECT_EQ(dialog.OkButton()->text(), "Aceptar");
        dialog.PortEdit()->setText("");
        EXPECT_FALSE(dialog.OkButton()->isEnabled());
        dialog.PortEdit()->setText("10000000");  // refused by the validator as typed
        dialog.PortEdit()->setText("9999999");
        EXPECT_TRUE(dialog.OkButton()->isEnabled());
        dialog.PortEdit()->setText("66256");
        dialog.OkButton()->click();
    });
    EXPECT_EQ(dialog.DoModal(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_Port, 66256);

    // From the menu: the entered port, the running mark, the quit mark unchanged.
    KvdeskDisplayService probe(*app);
    probe.Start(0);
    ASSERT_TRUE(probe.WaitListening(std::chrono::seconds(10)));
    const int free = probe.BoundPort();
    probe.Stop();
    app->m_QuitWhenClientGoes = false;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = dynamic_cast<CServerPortDlg*>(widget); shown && shown->isVisible()) {
                shown->PortEdit()->setText(QString::number(free));
                shown->OkButton()->click();
            }
    });
    app->GetMainFrame()->OnCommand(ID_SERVICE_ON);
    EXPECT_TRUE(app->m_ServiceRunning);
    EXPECT_FALSE(app->m_QuitWhenClientGoes);
    EXPECT_EQ(app->m_ServicePort, free);
    ASSERT_NE(app->GetDisplayService(), nullptr);
    ASSERT_TRUE(app->GetDisplayService()->WaitListening(std::chrono::seconds(10)));
    EXPECT_EQ(app->GetDisplayService()->BoundPort(), free);
    // The item is disabled while it runs; a client that only probes ends the service.
    OnOtherThread([&] {
        Peer peer(free);
        peer.Send(Wire().Int(0));
    });
    EXPECT_TRUE(ServeUntil([&] { return !app->m_ServiceRunning; }));
    EXPECT_TRUE(boxes.Boxes().empty());
}

}  // namespace
