/*
 * Tests the check functions (KvVerify, KvAssertFun), message boxes, exception boxes and the trace
 * file. A KvRecordingBoxHandler, while it exists, records each box's title, text, type and check
 * flag and answers with the button it was given. Checks that fail show a box and go on when
 * answered OK; any other answer ends the process with code 100, so those cases run as death tests
 * in a child process. The trace test also runs in a child, because a process opens the trace file
 * only on its first call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/language.h"
#include "services/kernel/paths.h"
#include "services/platform/box.h"

namespace {

TEST(KvVerifyFun, ShowsTheCheckAndGoesOnWhenAnsweredOk) {
    KvRecordingBoxHandler boxes;
    int x = 3;
    // Takes the line of the next statement, so the expected text can name the line the failing
    // check is on.
    const int line = __LINE__ + 1;
    // The check fails, but the recorder answers OK, so the call returns true and execution goes
    // on.
    EXPECT_TRUE(KvVerify(x == 4));
    EXPECT_TRUE(KvVerifyMsg(x > 5, "too small"));
    EXPECT_TRUE(KvVerify(x == 3));  // holds: no box
    EXPECT_TRUE(KvAssertFun("p != 0", "a.cpp", 7, nullptr));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "Verify");
    // The box text joins file, line, condition and message with \r\n; without a message, it ends
    // with an empty "Message: ".
    EXPECT_EQ(shown[0].text, "Verification failed\r\nFile \"" __FILE__ "\"\r\nLine " +
                                 std::to_string(line) + "\r\nCond: x == 4\r\nMessage: ");
    EXPECT_EQ(shown[0].type, MB_OKCANCEL | MB_ICONERROR);
    EXPECT_TRUE(shown[0].check);
    EXPECT_NE(shown[1].text.find("Cond: x > 5\r\nMessage: too small"), std::string::npos);
    EXPECT_EQ(shown[2].title, "Assert");
    EXPECT_EQ(shown[2].text,
              "Assertion failed\r\nFile \"a.cpp\"\r\nLine 7\r\nCond: p != 0\r\nMessage: ");
}

// A 2000-character message makes the whole box text 1023 characters.
TEST(KvVerifyFun, LongTextsAreCutAt1023Characters) {
    KvRecordingBoxHandler boxes;
    const std::string message(2000, 'm');
    KvVerifyFun("c", "f", 1, message.c_str());
    EXPECT_EQ(boxes.Boxes().at(0).text.size(), 1023u);
}

TEST(KvVerifyFunDeathTest, AnyAnswerButOkEndsTheProcessWithCode100) {
    // The threadsafe style starts the child by re-running the test binary, so the recorder and the
    // setenv call only ever affect the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            KvRecordingBoxHandler boxes(IDCANCEL);
            KvVerifyFun("0", "f", 1, nullptr);
        },
        ::testing::ExitedWithCode(100), "");
    // Answering No to an assertion also ends the process.
    EXPECT_EXIT(
        {
            KvRecordingBoxHandler boxes(IDNO);
            KvAssertFun("0", "f", 1, nullptr);
        },
        ::testing::ExitedWithCode(100), "");
    // The default handler answers Cancel when told to by the environment.
    EXPECT_EXIT(
        {
            setenv("KV_VERIFY", "abort", 1);
            KvVerifyFun("0", "f", 1, "stop");
        },
        ::testing::ExitedWithCode(100), "Verify");
}

TEST(KvDefaultBoxHandler, PrintsTheBoxAndAnswersItsDefaultButton) {
    // Without KV_VERIFY, the default handler answers with the box's default button.
    unsetenv("KV_VERIFY");
    testing::internal::CaptureStderr();
    EXPECT_EQ(KvDefaultBoxHandler(KvBox{"T", "one\r\ntwo", MB_OK, false}), IDOK);
    // The title is printed in brackets, \r\n becomes \n, and a blank line ends the box.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[T]\none\ntwo\n\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(KvDefaultBoxHandler(KvBox{"T", "", MB_YESNO, false}), IDYES);
    // MB_DEFBUTTON3 makes the third button, Cancel, the default.
    EXPECT_EQ(KvDefaultBoxHandler(KvBox{"T", "", MB_YESNOCANCEL | MB_DEFBUTTON3, false}), IDCANCEL);
    EXPECT_EQ(KvDefaultBoxHandler(KvBox{"T", "", MB_OKCANCEL, true}), IDOK);
    testing::internal::GetCapturedStderr();
}

TEST(KvMessageBox, ShowsTextWithTypeAndReturnsTheAnswer) {
    KvRecordingBoxHandler boxes(IDNO);
    // The text is shown as given, so the % is not read as a format.
    EXPECT_EQ(KvMessageBox("100% sure?", MB_YESNO | MB_ICONQUESTION), IDNO);
    KvMessageFBox("%d %s", 5, std::string(300, 'x').c_str());
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "KvMessage");
    EXPECT_EQ(shown[0].text, "100% sure?");
    EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(shown[1].title, "KvMessage");
    EXPECT_EQ(shown[1].type, MB_OK | MB_ICONINFORMATION);
    // The formatted text is cut at 255 characters: "5 " plus 253 x.
    EXPECT_EQ(shown[1].text, "5 " + std::string(253, 'x'));
    EXPECT_FALSE(shown[1].check);
}

TEST(KvExcepBox, NamesTheDynamicClassInTheThreadsLanguage) {
    KvRecordingBoxHandler boxes;
    KvExcepBox(KvExcepFileNotFound("no %s", "a.mvd"));
    // A base reference to a derived object: the box must name the dynamic class, and it cuts the
    // 600-character message to 255.
    const KvException& base = KvExcepIOError("%s", std::string(600, 'e').c_str());
    KvExcepBox(base);

    // The language is process-wide state, so it is saved and restored, and English is activated
    // again before the restore.
    std::uint32_t saved = KvMultiLanguage::m_ActiveLanguage;
    KvMultiLanguage::m_ActiveLanguage = KV_LANG_SPANISH;
    KvMultiLanguage::ActivateLanguage();
    KvExcepBox(KvException("x"));
    KvMultiLanguage::m_ActiveLanguage = KV_LANG_ENGLISH;
    KvMultiLanguage::ActivateLanguage();
    KvMultiLanguage::m_ActiveLanguage = saved;

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].title, "KvExcepBox Error");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONERROR);
    // The class name is padded to a fixed width before the colon.
    EXPECT_EQ(shown[0].text, "Exception:\r\nKvExcepFileNotFound             : no a.mvd\r\n");
    EXPECT_EQ(shown[1].text,
              "Exception:\r\nKvExcepIOError                  : " + std::string(255, 'e') + "\r\n");
    EXPECT_EQ(shown[2].text, "Excepción:\r\nKvException                     : x\r\n");
}

// The trace file is opened anew by the first trace call of a process, so this runs in a child.
TEST(KvTraceDeathTest, FirstCallTruncatesAndLinesHaveTheirHead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string path = std::string(KvProgramPath()) + "KvTrace.log";
    // The child writes old contents first, and the first trace call must overwrite them.
    EXPECT_EXIT(
        {
            std::ofstream(path) << "old contents\n";
            KvPrintHeadTrace("grab.cpp", 12);
            KvPrintFTrace("frame %d of %s", 5, "cam");
            KvPrintFTrace("%s", "alone");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // "file(line) seconds.: text": the seconds printed with six decimals.
    const std::string log = text.str();
    const std::string head = "grab.cpp(12) ";
    const std::size_t seconds = log.find("s.: ");
    ASSERT_EQ(log.rfind(head, 0), 0u) << log;
    ASSERT_NE(seconds, std::string::npos) << log;
    const std::string number = log.substr(head.size(), seconds - head.size());
    EXPECT_EQ(number.find_first_not_of("0123456789."), std::string::npos) << log;
    // The distance from the point to the end is 7, so six decimals follow the point.
    EXPECT_EQ(number.size() - number.find('.'), 7u) << log;
    EXPECT_EQ(log.substr(seconds), "s.: frame 5 of cam\nalone\n") << text.str();
}

}  // namespace
