// The built Kvdesk with its display service, reached by a client program of its own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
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

#include "services/paths.h"
#include "services/platform/ini.h"
#include "services/platform/socket.h"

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

// A process with the arguments; its exit code, -1 when it did not end within the limit (it is
// killed then).
class Process {
public:
    explicit Process(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) m_Pid = -1;
    }
    ~Process() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    int Wait(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_Pid > 0) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

private:
    pid_t m_Pid = -1;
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
    AimClient(port);
    char config[] = "/tmp/kvdesk-tcp-XXXXXX";
    setenv("XDG_CONFIG_HOME", mkdtemp(config), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    Process desk({kProgram, "/PORT=" + std::to_string(port)});
    for (int i = 0; i < 1000 && !Listening(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(Listening(port));
    Process client({kClient, "probe"});
    EXPECT_EQ(client.Wait(std::chrono::seconds(60)), 0);
    EXPECT_EQ(desk.Wait(std::chrono::seconds(60)), 0);
}

}  // namespace
