// A Kvdesk application on the offscreen platform, its command line empty, boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <QApplication>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "desk/kvdesk.h"
#include "services/gui/tests/gui_app.h"
#include "services/kernel/attrib.h"
#include "services/kernel/display_link.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"
#include "services/testing/temp_files.h"
#include "services/testing/thrown_message.h"

// Opens a window as an in-process client does, from the calling thread, and returns its id.
inline std::uint32_t OpenWindow(unsigned message, const char* name, int left = -1, int top = -1,
                                int right = -1, int bottom = -1, bool activate = true) {
    KvDisplayOpenRequest record =
        detail::OpenRecord(name, name, left, top, right, bottom, nullptr, activate);
    return static_cast<std::uint32_t>(KvSendRequestAndWait(*KvServerWindow.load(), message, 0,
                                                           reinterpret_cast<LPARAM>(&record)));
}

// The first frame of the window with the id, or null.
inline CSimpleChildFrame* FrameOf(std::uint32_t id) {
    KvdeskDocument* document = KvdeskDocument::FromWindowId(id);
    return document == nullptr || document->GetFrames().empty() ? nullptr
                                                                : document->GetFrames().front();
}

// With record set, the file, project, interpreter and service actions are only noted. An
// ending interpreter's quit is counted; with endOnQuit it also ends the event loop as the
// program's does.
class TestApp : public CKvdeskApp {
public:
    void OnQuitMessage() override {
        ++quits;
        if (endOnQuit) CKvdeskApp::OnQuitMessage();
    }
    KvdeskDocument* OpenDocumentFile(const char* path) override {
        if (!record) return CKvdeskApp::OpenDocumentFile(path);
        calls.push_back(std::string("document ") + path);
        return nullptr;
    }
    void OpenProject(const char* path) override {
        if (!record) return CKvdeskApp::OpenProject(path);
        calls.push_back(std::string("project ") + path);
    }
    void LoadInterpreter(const char* path) override {
        if (!record) return CKvdeskApp::LoadInterpreter(path);
        calls.push_back(std::string("interpreter ") + path);
    }
    void StartDisplayService() override {
        if (!record) return CKvdeskApp::StartDisplayService();
        calls.push_back("service " + std::to_string(m_ServicePort));
    }

    std::atomic<int> quits{0};
    bool endOnQuit = false;
    bool record = false;
    std::vector<std::string> calls;
};

class DeskTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile (recent files) and settings go to a folder of the test's own.
        static const kvtest::TempDir config;
        setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        EnsureGuiApplication();
        static const char* const argv[] = {"Kvdesk"};
        KvSetCommandLine(1, argv);
        KvProject.Clean();
        KvProject.SetName("");
        // Tests move into folders of their own and open projects elsewhere; the next test
        // starts where this one did.
        m_Folder = std::filesystem::current_path();
        m_Project = KvProjectPath();
        m_Out = std::cout.rdbuf();
        m_Err = std::cerr.rdbuf();
        m_In = std::cin.rdbuf();
        app = std::make_unique<TestApp>();
        app->m_nCmdShow = SW_SHOWNORMAL;
        ASSERT_TRUE(app->InitInstance());
        app->GetMainFrame()->setGeometry(0, 0, 1000, 800);
    }
    void TearDown() override {
        std::filesystem::current_path(m_Folder);
        KvSetProjectPath(m_Project.c_str());
        app.reset();
        std::cout.rdbuf(m_Out);
        std::cerr.rdbuf(m_Err);
        std::cin.rdbuf(m_In);
        KvProject.Clean();
    }

    // Runs work on another thread while this (GUI) thread serves its requests.
    void OnOtherThread(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread other([&] {
            work();
            done = true;
        });
        while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        other.join();
    }

    // Serves events until the condition holds or the limit passes (generous: a loaded machine
    // or a sanitizer build is many times slower).
    static bool ServeUntil(const std::function<bool()>& condition,
                           std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Closed windows are deleted later, which only a running loop would do.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return condition();
    }

    KvRecordingBoxHandler boxes;
    std::unique_ptr<TestApp> app;

private:
    std::streambuf *m_Out = nullptr, *m_Err = nullptr, *m_In = nullptr;
    std::filesystem::path m_Folder;
    std::string m_Project;
};
