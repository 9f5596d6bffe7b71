// Calls onto the GUI thread from other threads: they run there, and what either side wrote is
// seen by the other. Under ThreadSanitizer the data handed over either way (the caller's stack
// and heap, Qt's copy of the call, a posted call's captures) must be ordered without
// suppressions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "desk/gui_thread.h"
#include "services/gui/tests/gui_app.h"

namespace {

TEST(GuiThreadCalls, WhatEitherSideWroteIsSeenByTheOther) {
    EnsureGuiApplication();
    QObject receiver;
    std::string posted;  // only the GUI thread touches it
    std::atomic<bool> done{false};
    std::thread caller([&] {
        for (int i = 0; i < 20; ++i) {
            // Prepared here, read there, freed here after the call.
            auto request = std::make_unique<std::string>("request number " + std::to_string(i));
            std::string answer;
            bool onGui = false;
            detail::CallAndWait(&receiver, [&] {
                onGui = QThread::currentThread() == receiver.thread();
                answer = *request + " served";
            });
            EXPECT_TRUE(onGui);
            EXPECT_EQ(answer, "request number " + std::to_string(i) + " served");
        }
        // Captured here, read and freed there, after this thread has gone on.
        detail::PostCall(&receiver, [&posted, text = std::string(40, 'p')] { posted = text; });
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!done || posted.empty()) && std::chrono::steady_clock::now() < limit)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    caller.join();
    EXPECT_EQ(posted, std::string(40, 'p'));
}

}  // namespace
