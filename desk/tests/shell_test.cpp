/*
 * Tests the desk application of the DeskTest fixture in four areas: how it routes command-line
 * arguments, how a file's extension picks its document template, how a project file restores the
 * main frame and interpreters, and how child frames take and save their placements under the
 * project's Kvdesk nodes. Projects are written into a temporary folder named after the process
 * through the global KvProject tree. WriteProject empties that tree before and after each write,
 * so every open reads only the file. Interpreter tests copy the echo library under unique names
 * and serve events until its console shows the echo's end. Errors are checked through the
 * fixture's recorded boxes and thrown messages.
 */
#include <QMdiArea>
#include <QScreen>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "desk/console_doc.h"
#include "desk/tests/desk_fixture.h"
#include "services/kernel/exception.h"

namespace {

namespace fs = std::filesystem;

using CommandLineTest = DeskTest;

// Each case lists the arguments after the program name, the calls expected in order, and the port
// and service state expected afterwards. Routing stops after the first project or interpreter, so
// "c.mvl", "z.mvl", "q.mvl" and "n.mvl" never appear. Extensions match in either case, as ".KDP",
// ".SO" and ".IMA" show.
TEST_F(CommandLineTest, ArgumentsAreRoutedUntilTheFirstProjectOrInterpreter) {
    struct Case {
        std::vector<const char*> arguments;
        std::vector<std::string> calls;
        int port;
        bool service;
    };
    // "/Port=50x" still starts the service but leaves port 0. "/PORT" without "=" and the unknown
    // "/OTHER=1" change nothing and do not stop the routing.
    const Case cases[] = {
        {{"a.mvl", "b.kdp", "c.mvl"}, {"document a.mvl", "project b.kdp"}, 720, false},
        {{"x.IMA", "lib/e.SO", "z.mvl"}, {"document x.IMA", "interpreter lib/e.SO"}, 720, false},
        {{"/usr/share/p.KDP", "q.mvl"}, {"project /usr/share/p.KDP"}, 720, false},
        {{"/port=5000", "a.mvl"}, {"service 5000", "document a.mvl"}, 5000, true},
        {{"/Port=50x"}, {"service 0"}, 0, true},
        {{"/PORT", "/OTHER=1", "m.dll", "n.mvl"}, {"interpreter m.dll"}, 720, false},
    };
    // With record set, the app's actions are checked as the strings it appends to calls.
    app->record = true;
    for (const Case& c : cases) {
        // Labels every failure in this iteration with its case's first argument.
        SCOPED_TRACE(c.arguments.front());
        std::vector<const char*> argv{"Kvdesk"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        KvSetCommandLine(int(argv.size()), argv.data());
        app->calls.clear();
        // ProcessCommandLine changes these members, so each case starts again from port 720 with
        // the service off.
        app->m_ServicePort = 720;
        app->m_ServiceRunning = app->m_QuitWhenClientGoes = false;
        app->ProcessCommandLine();
        EXPECT_EQ(app->calls, c.calls);
        EXPECT_EQ(app->m_ServicePort, c.port);
        EXPECT_EQ(app->m_ServiceRunning, c.service);
        EXPECT_EQ(app->m_QuitWhenClientGoes, c.service);
    }
    // No argument in any case, not even "/Port=50x", may raise a box.
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(CommandLineTest, AMissingQuoteIsShownAndTheRestSkipped) {
    app->record = true;
    // The argument "\"b.mvl" opens a quote that is never closed. "a.mvl" is already routed before
    // it, and "c.mvl" is skipped after it.
    const char* argv[] = {"Kvdesk", "a.mvl", "\"b.mvl", "c.mvl"};
    KvSetCommandLine(4, argv);
    app->ProcessCommandLine();
    EXPECT_EQ(app->calls, std::vector<std::string>{"document a.mvl"});
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].title, "KvExcepBox Error");
}

TEST_F(CommandLineTest, FilesOpenInTheTemplateTheirExtensionChooses) {
    // Plain image documents: these files do not exist.
    app->GetImageTemplate()->SetFactory([] { return std::make_unique<KvdeskDocument>(); });
    EXPECT_EQ(app->OpenDocumentFile("x.IMA")->GetDocTemplate(), app->GetImageTemplate());
    EXPECT_EQ(app->OpenDocumentFile("x.qlm")->GetDocTemplate(), app->GetImageTemplate());
    // Scripts are read, so these two exist.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kvdesk-open-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Constructing the temporary ofstream creates each file empty. The process id keeps the folder
    // apart from other test processes.
    for (const char* name : {"x.gif", "noextension"}) std::ofstream{folder / name};
    EXPECT_EQ(app->OpenDocumentFile((folder / "x.gif").c_str())->GetDocTemplate(),
              app->GetScriptTemplate());
    EXPECT_EQ(app->OpenDocumentFile((folder / "noextension").c_str())->GetDocTemplate(),
              app->GetScriptTemplate());
    std::filesystem::remove_all(folder);
    // A project that cannot be read is shown, and no document results.
    EXPECT_EQ(app->OpenDocumentFile("/nonexistent/p.kdp"), nullptr);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

// Projects -----------------------------------------------------------------------------------

class ProjectTest : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        // The static counter makes each test's folder distinct within one process, and the process
        // id keeps it apart from other processes.
        folder = fs::temp_directory_path() /
                 ("kvdesk-project-" + std::to_string(::getpid()) + "-" + std::to_string(++count));
        fs::create_directories(folder);
    }
    void TearDown() override {
        DeskTest::TearDown();
        // The base teardown runs first, so the folder outlives everything the application did with
        // it.
        fs::remove_all(folder);
    }

    // A project file with the main frame's keys (those given) and the interpreters listed.
    std::string WriteProject(const std::vector<std::pair<const char*, int>>& keys,
                             const std::vector<std::string>& interpreters = {}) {
        // KvProject is global: cleaning it first keeps keys left by earlier tests out of the file.
        KvProject.Clean();
        for (const auto& [key, value] : keys) KvProject.Get(key).Set(value);
        KvAttribTree& list = KvProject.Get("Kvdesk/Interpreters");
        // Children stand newest first: create the last one first.
        for (std::size_t i = interpreters.size(); i-- > 0;)
            list.Create(std::to_string(i).c_str()).Set(interpreters[i].c_str());
        const std::string path = (folder / "p.kdp").string();
        KvProject.Write(path.c_str());
        // Cleaning after the write makes OpenProject read the file rather than find the keys
        // already in memory.
        KvProject.Clean();
        return path;
    }

    // A copy of the echo interpreter under a name no other test loads.
    std::string EchoCopy(const std::string& name) {
        // The library is copied as lib<name>.so and named as <name>.dll, the form that
        // LoadInterpreter and the project lists take in these tests.
        fs::copy_file(fs::path(KvProgramPath()) / "libKvtermEchoA.so",
                      folder / ("lib" + name + ".so"));
        return name + ".dll";
    }

    // Serves the console of the interpreter until its echo has ended; its text without line
    // ends (the console wraps at its window's width).
    std::string ConsoleText(const std::string& module) {
        const std::string title = module + " Command Window";
        std::string text = "(no console)";
        // Polls until a console titled "<module> Command Window" exists and its text contains
        // "EchoA: end". Before the console exists, text stays "(no console)".
        ServeUntil([&] {
            auto* console =
                dynamic_cast<CConsoleDoc*>(app->GetConsoleTemplate()->FindDocument(title));
            if (console == nullptr) return false;
            text = console->GetText();
            // Line ends are dropped because the console wraps at its window's width, which would
            // otherwise split the expected string.
            text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
            return text.find("EchoA: end") != std::string::npos;
        });
        return text;
    }

    static std::string Unique(const char* stem) {
        // The process id is cut to five digits and joined with the counter. For example, process
        // 1234567 in the third test gives "KvdeskEchoA34567x3".
        return stem + std::to_string(::getpid() % 100000) + "x" + std::to_string(count);
    }

    fs::path folder;
    static inline int count = 0;
};

// Left is negative and so exercises clamping. The other keys lie inside any desktop.
const std::vector<std::pair<const char*, int>> kMainKeys = {{"Kvdesk/Left", -50},
                                                            {"Kvdesk/Top", 20},
                                                            {"Kvdesk/Right", 150},
                                                            {"Kvdesk/Bottom", 90},
                                                            {"Kvdesk/showCmd", SW_SHOWNORMAL}};

TEST_F(ProjectTest, TheMainFramePlacementIsClampedToTheDesktop) {
    const std::string path = WriteProject(kMainKeys);
    app->OpenProject(path.c_str());
    EXPECT_EQ(app->GetMainFrame()->GetPlacement().normal, (KvdeskRect{0, 0, 150, 90}));
    EXPECT_EQ(app->m_nCmdShow, SW_SHOWNORMAL);
    EXPECT_STREQ(KvProject.GetName(), path.c_str());

    // Larger than the desktop: cut at its size.
    const QSize desktop = QGuiApplication::primaryScreen()->availableGeometry().size();
    app->OpenProject(WriteProject({{"Kvdesk/Left", 10},
                                   {"Kvdesk/Top", 10},
                                   {"Kvdesk/Right", 100000},
                                   {"Kvdesk/Bottom", 100000},
                                   {"Kvdesk/showCmd", SW_SHOWNORMAL}})
                         .c_str());
    EXPECT_EQ(app->GetMainFrame()->GetPlacement().normal,
              (KvdeskRect{10, 10, desktop.width(), desktop.height()}));
}

TEST_F(ProjectTest, AMissingKeyIsATypeErrorAndTheFrameStays) {
    const QRect before = app->GetMainFrame()->geometry();
    const std::string path = WriteProject(
        {{"Kvdesk/Top", 0}, {"Kvdesk/Right", 500}, {"Kvdesk/Bottom", 400}}, {"Never.dll"});
    // Left is missing from the project, so reading it throws. The frame keys are read before
    // "Never.dll" is loaded, which is why no interpreter results.
    EXPECT_EQ(ThrownMessage([&] { app->OpenProject(path.c_str()); }),
              "KvAttribTree::GetInteger: Type error");
    EXPECT_EQ(app->GetMainFrame()->geometry(), before);
    EXPECT_TRUE(app->Interpreters().empty());
}

TEST_F(ProjectTest, AProjectInterpreterIsFoundInItsFolderAndSavedRelative) {
    const std::string module = Unique("KvdeskEchoP");
    const std::string path = WriteProject(kMainKeys, {EchoCopy(module)});
    app->OpenProject(path.c_str());
    // The project names the module without a folder, and it is found beside the project file.
    EXPECT_EQ(ConsoleText(module),
              "EchoA: start record {console set, output other, input other, error other}"
              "EchoA: end");
    // The standard streams now write to that console.
    EXPECT_NE(std::cout.rdbuf(), nullptr);
    EXPECT_EQ(std::cout.rdbuf(), std::cerr.rdbuf());

    app->SaveProjectState();
    // The module is saved by name only. The frame's Left is saved as 0, the clamped value, and not
    // as -50.
    EXPECT_STREQ(KvProject.GetString("Kvdesk/Interpreters/0"), (module + ".dll").c_str());
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/Left"), 0);
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/Bottom"), 90);
}

TEST_F(ProjectTest, InterpretersSaveNewestFirstAndLoadOnce) {
    // The trailing slash makes the folder a prefix for paths.
    KvSetProjectPath((folder.string() + "/").c_str());
    std::vector<std::string> modules;
    for (const char* stem : {"KvdeskEchoA", "KvdeskEchoB", "KvdeskEchoC"}) {
        modules.push_back(Unique(stem));
        app->LoadInterpreter((folder / EchoCopy(modules.back())).string().c_str());
        // Waiting for each echo to end keeps the three loads from overlapping.
        ConsoleText(modules.back());
    }
    // A second load of the same module is refused with its file name, and the list stays at three.
    EXPECT_EQ(ThrownMessage(
                  [&] { app->LoadInterpreter((folder / (modules[0] + ".dll")).string().c_str()); }),
              "Duplicated reading of module " + modules[0] + ".dll");
    app->SaveProjectState();
    // Saving reverses the load order: slot 0 holds the module loaded last.
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(KvProject.GetString(("Kvdesk/Interpreters/" + std::to_string(i)).c_str()),
                     (modules[2 - i] + ".dll").c_str());
}

TEST_F(ProjectTest, LibraryFailuresNameThePath) {
    EXPECT_EQ(ThrownMessage([&] { app->LoadInterpreter("NoSuchInterpreter.dll"); }),
              "NoSuchInterpreter.dll not found");
    // The library is found but lacks the entry KvdeskMainInterpreterLoop. Neither failure leaves
    // an interpreter behind.
    EXPECT_EQ(ThrownMessage([&] { app->LoadInterpreter("KvtermNoEntry.dll"); }),
              "KvdeskMainInterpreterLoop not found in KvtermNoEntry.dll");
    EXPECT_TRUE(app->Interpreters().empty());
}

// Child frames placed from the project ------------------------------------------------------

using ChildFrameTest = DeskTest;

TEST_F(ChildFrameTest, AProjectNodePlacesTheWindowClamped) {
    for (auto [key, value] :
         std::vector<std::pair<const char*, int>>{{"Left", 0},
                                                  {"Right", 100},
                                                  {"Top", 0},
                                                  {"Bottom", 50},
                                                  {"showCmd", SW_SHOWMINIMIZED}})
        KvProject.Get((std::string("Kvdesk/CConsole/con/") + key).c_str()).Set(value);
    // OpenWindow finds the placement under Kvdesk/CConsole/<name>, the window's name.
    CSimpleChildFrame* frame = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "con"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetPlacement().normal, (KvdeskRect{0, 0, 100, 50}));
    // SW_SHOWMINIMIZED is applied when the window is activated, the default.
    EXPECT_TRUE(frame->isMinimized());

    // Without activation the show command is kept.
    KvProject.Get("Kvdesk/CConsole/quiet/Left").Set(20);
    KvProject.Get("Kvdesk/CConsole/quiet/Right").Set(420);
    KvProject.Get("Kvdesk/CConsole/quiet/Top").Set(30);
    KvProject.Get("Kvdesk/CConsole/quiet/Bottom").Set(230);
    KvProject.Get("Kvdesk/CConsole/quiet/showCmd").Set(SW_SHOWMINIMIZED);
    CSimpleChildFrame* quiet =
        FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "quiet", -1, -1, -1, -1, false));
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->isMinimized());
    // Right and Bottom are edges: the width is 420 - 20 = 400 and the height is 230 - 30 = 200.
    EXPECT_EQ(quiet->geometry(), QRect(20, 30, 400, 200));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ChildFrameTest, ABrokenProjectNodeIsShownAndTheWindowStillAnswered) {
    KvProject.Get("Kvdesk/CConsole/broken/Right").Set(100);
    // Only Right is set, so reading Left throws. The error is shown in a box, yet the window opens
    // and is visible.
    const std::uint32_t id = OpenWindow(KV_MSG_CONSOLE_OPEN, "broken");
    ASSERT_NE(FrameOf(id), nullptr);
    EXPECT_TRUE(FrameOf(id)->isVisible());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("KvAttribTree::GetInteger: Type error"),
              std::string::npos);
    // The missing key was made empty on the way.
    EXPECT_NE(KvProject.Find("Kvdesk/CConsole/broken/Left"), nullptr);
}

TEST_F(ChildFrameTest, SavedPlacementsComeBackForWindowsOfTheSameName) {
    CSimpleChildFrame* frame = FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "kept"));
    frame->setGeometry(40, 50, 400, 300);
    // An unnamed console saves no placement, so "kept" is the only child under CConsole.
    OpenWindow(KV_MSG_CONSOLE_OPEN, "");  // no name, no trace
    app->SaveProjectState();
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/CConsole/kept/Left"), 40);
    // Edges are saved from the geometry: Right = 40 + 400 = 440 and Bottom = 50 + 300 = 350.
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/CConsole/kept/Right"), 440);
    EXPECT_EQ(KvProject.GetInteger("Kvdesk/CConsole/kept/Bottom"), 350);
    KvAttribTree* consoles = KvProject.Find("Kvdesk/CConsole");
    ASSERT_NE(consoles->First(), nullptr);
    EXPECT_EQ(consoles->First()->Next(), nullptr);
    // These nodes are expected after saving even though no window of these kinds is open.
    for (const char* kind : {"Kvdesk/CImage", "Kvdesk/CGraphBook", "Kvdesk/CTextEdit"})
        EXPECT_NE(KvProject.Find(kind), nullptr) << kind;

    // Closed and opened again: at the saved place.
    frame->close();
    // Closing finishes later, so events are served until the document is gone (at most two
    // seconds) before the same name is opened again.
    ServeUntil([&] { return app->GetConsoleTemplate()->FindDocument("kept") == nullptr; },
               std::chrono::seconds(2));
    EXPECT_EQ(FrameOf(OpenWindow(KV_MSG_CONSOLE_OPEN, "kept"))->geometry(),
              QRect(40, 50, 400, 300));
}

}  // namespace
