// What the grabber tests share: a display window to bind (it records what it is sent) and the
// trace lines the grabber writes, caught in memory.
#pragma once

#include <string>
#include <vector>

#include "services/kernel/display_link.h"
#include "services/platform/request_sink.h"

namespace testing_grabber {

class RecordingSink : public KvRequestSink {
public:
    std::vector<unsigned> messages;
    LRESULT Send(unsigned message, WPARAM, LPARAM) override {
        messages.push_back(message);
        return 0;
    }
    void Post(unsigned message, WPARAM, LPARAM) override { messages.push_back(message); }
};

// Binds a recording sink as the display window for its lifetime.
class BoundSink {
public:
    BoundSink() { KvConnectIOWinServer(&sink); }
    ~BoundSink() { KvConnectIOWinServer(nullptr); }
    RecordingSink sink;
};

}  // namespace testing_grabber
