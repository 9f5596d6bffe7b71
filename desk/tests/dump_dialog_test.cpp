// The memory-dump dialog that Kvdesk gives the interpreters it loads.
#include <stdlib.h>

#include <QFileDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

#include "desk/commands.h"
#include "desk/console_doc.h"
#include "desk/tests/desk_fixture.h"
#include "services/kernel/module.h"
#include "services/testing/shell_run.h"

namespace {

class DumpDialogTest : public DeskTest {
protected:
    // The open dump dialog of the main frame, or null.
    QFileDialog* OpenDialog() const {
        auto* dialog = app->GetMainFrame()->findChild<QFileDialog*>(KvdeskDumpDialogName);
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
    }

    // Answers the dialog with file (cancels when empty) once it is open. A timer does it: the
    // open dialog runs an event loop of its own, inside whatever loop the test serves.
    void AnswerWhenOpen(const std::string& file) {
        auto* timer = new QTimer(app->GetMainFrame());
        QObject::connect(timer, &QTimer::timeout, [this, timer, file] {
            QFileDialog* dialog = OpenDialog();
            if (dialog == nullptr) return;
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(dialog->parent(), app->GetMainFrame());
            EXPECT_EQ(dialog->windowTitle(), "Open Morvel Memory Dump");
            EXPECT_EQ(dialog->nameFilters(), QStringList{"Morvel memory dump (*.mvd *.MVD)"});
            EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
            if (file.empty()) {
                dialog->reject();
            } else {
                dialog->selectFile(QString::fromStdString(file));
                // QFileDialog hides the accept that a user's Open button calls.
                static_cast<QDialog*>(dialog)->accept();
            }
            ++answers;
        });
        timer->start(5);
    }

    // The text of the console of the loaded Morvel once its run has ended, without line ends.
    std::string MorvelRun() {
        EXPECT_TRUE(ServeUntil([&] { return app->quits > 0; }));
        auto* console = dynamic_cast<CConsoleDoc*>(
            app->GetConsoleTemplate()->FindDocument("Morvel Command Window"));
        if (console == nullptr) return "(no console)";
        std::string text = console->GetText();
        text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
        return text;
    }

    // Nothing unloads an interpreter and a second load of one is refused, so where an earlier
    // test of this process has loaded Morvel, the test runs again by itself in a new process
    // of this program. True when it did; the outcome is that run's.
    static bool RanInItsOwnProcess() {
        static const char kAlone[] = "KVDESK_TEST_ALONE";
        if (detail::FindLoadedModule("libMorvel.so") == nullptr || getenv(kAlone) != nullptr)
            return false;
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Sharding would leave the one test out, and the run would pass with nothing run.
        const kvtest::ShellRun run =
            kvtest::Shell(std::string("env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX ") + kAlone +
                          "=1 '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                          "' --gtest_filter=" + test->test_suite_name() + "." + test->name());
        const bool passed =
            run.code == 0 && run.output.find("[  PASSED  ] 1 test.") != std::string::npos;
        EXPECT_TRUE(passed) << "its run by itself:\n" << run.output;
        return true;
    }

    int answers = 0;
    const std::string hello = std::string(KvProgramPath()) + "hello.mvd";
};

TEST_F(DumpDialogTest, AsksOnTheMainFramesThreadAndAnswersBothWays) {
    for (const std::string& choice : {hello, std::string()}) {
        std::string file = "unchanged";
        std::atomic<bool> answered{false}, picked{false};
        std::thread asker([&] {
            picked = KvdeskOpenDumpDialog(file);
            answered = true;
        });
        AnswerWhenOpen(choice);
        EXPECT_TRUE(ServeUntil([&] { return answered.load(); }));
        asker.join();
        EXPECT_EQ(answers, 1);
        answers = 0;
        EXPECT_EQ(picked, !choice.empty());
        EXPECT_EQ(file, choice.empty() ? "unchanged" : choice);
    }
}

TEST_F(DumpDialogTest, MorvelWithoutADumpRunsTheChosenOneAndKeepsItRelative) {
    if (RanInItsOwnProcess()) return;
    // A project opened by its bare file name in its folder, as `Kvdesk p.kdp` run there does,
    // and a dump chosen beside it: stored relative to the project's folder.
    const kvtest::TempDir folder;
    std::filesystem::copy_file(hello, folder / "mine.mvd");
    std::filesystem::current_path(folder.Path());
    const std::pair<const char*, int> placement[] = {{"Kvdesk/Left", 0},
                                                     {"Kvdesk/Top", 0},
                                                     {"Kvdesk/Right", 1000},
                                                     {"Kvdesk/Bottom", 800},
                                                     {"Kvdesk/showCmd", SW_SHOWNORMAL}};
    for (const auto& [key, value] : placement) KvProject.Get(key).Set(value);
    KvProject.Write("p.kdp");
    app->OpenProject("p.kdp");
    AnswerWhenOpen(folder / "mine.mvd");
    app->LoadInterpreter("Morvel.dll");
    EXPECT_EQ(MorvelRun(),
              "Morvel version 1.8 (i486 script code in the Unicorn emulator)"
              "Load memory dump mine.mvd OkHello from Morvel");
    EXPECT_STREQ(KvProject.GetString("Morvel/DumpFile"), "mine.mvd");
    EXPECT_EQ(answers, 1);
}

TEST_F(DumpDialogTest, MorvelWhoseUserCancelsTakesTheDefaultDump) {
    if (RanInItsOwnProcess()) return;
    // The default is looked for in the current folder too.
    const kvtest::TempDir folder;
    std::filesystem::copy_file(hello, folder.Path() + "/Morvel.MVD");
    std::filesystem::current_path(folder.Path());
    AnswerWhenOpen("");
    app->LoadInterpreter("Morvel.dll");
    EXPECT_NE(MorvelRun().find("Load memory dump Morvel.MVD OkHello from Morvel"),
              std::string::npos);
    EXPECT_STREQ(KvProject.GetString("Morvel/DumpFile"), "Morvel.MVD");
    EXPECT_EQ(answers, 1);
}

TEST_F(DumpDialogTest, ADumpThatCannotBeReadEndsOnlyItsRun) {
    if (RanInItsOwnProcess()) return;
    // Cancelled, and no default dump in the current folder.
    const kvtest::TempDir folder;
    std::filesystem::current_path(folder.Path());
    AnswerWhenOpen("");
    app->LoadInterpreter("Morvel.dll");
    auto* console = dynamic_cast<CConsoleDoc*>(
        app->GetConsoleTemplate()->FindDocument("Morvel Command Window"));
    ASSERT_NE(console, nullptr);
    // The run ends with its console left to the user, who may close it; Kvdesk goes on.
    EXPECT_TRUE(ServeUntil([&] { return console->CanCloseFrame(); }));
    const std::string reason = "Error opening the file \"Morvel.MVD\"";
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find(reason), std::string::npos) << boxes.Boxes()[0].text;
    // The console says why too (its lines wrap at the window's width).
    std::string text = console->GetText();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    EXPECT_NE(text.find("Load memory dump Morvel.MVD" + reason), std::string::npos) << text;
    // Nothing is left to stop.
    bool enabled = true;
    console->OnUpdateCommand(ID_STOP, enabled);
    EXPECT_FALSE(enabled);
    EXPECT_FALSE(ServeUntil([&] { return app->quits > 0; }, std::chrono::seconds(1)));
}

TEST_F(DumpDialogTest, MorvelWithTheProjectsDumpAsksNothing) {
    if (RanInItsOwnProcess()) return;
    KvProject.Get("Morvel/DumpFile").Set(hello.c_str());
    app->LoadInterpreter("Morvel.dll");
    EXPECT_NE(MorvelRun().find("Hello from Morvel"), std::string::npos);
    EXPECT_EQ(app->GetMainFrame()->findChild<QFileDialog*>(KvdeskDumpDialogName), nullptr);
}

}  // namespace
