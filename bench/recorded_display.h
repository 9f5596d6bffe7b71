// A recording display server bound in-process while the object lives: the windows an operation
// opens as it works are taken and dropped, so neither a display server nor its cost is needed.
#pragma once

#include "imaging/testing/recording_display_server.h"
#include "services/kernel/display_link.h"

namespace kvbench {

class Recorded {
public:
    Recorded() { KvConnectIOWinServer(&m_Server); }
    ~Recorded() { KvDisconnectIOServer(); }
    Recorded(const Recorded&) = delete;
    Recorded& operator=(const Recorded&) = delete;

private:
    qel_test::RecordingServer m_Server;
};

}  // namespace kvbench
