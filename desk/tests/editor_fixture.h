// Script editor windows in a test application, and files in a folder of the test's own.
#pragma once

#include <unistd.h>

#include <QMdiArea>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "desk/commands.h"
#include "desk/editor_doc.h"
#include "desk/editor_view.h"
#include "desk/tests/desk_fixture.h"

// Gives each test a fresh temporary folder, plus helpers that drive script windows through
// commands and raw Scintilla messages.
class EditorTest : public DeskTest {
protected:
    void SetUp() override {
        DeskTest::SetUp();
        // The process id keeps concurrent runs apart, and the test name keeps the tests apart.
        folder = std::filesystem::temp_directory_path() /
                 ("kvdesk-editor-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes any folder left over from an earlier run before creating it again.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // The base fixture tears down first, and only then is the folder removed.
        DeskTest::TearDown();
        std::filesystem::remove_all(folder);
    }

    std::string PathOf(const std::string& name) const { return (folder / name).string(); }

    static void WriteFile(const std::string& path, const std::string& bytes) {
        // Binary mode writes bytes such as CR LF and NUL unchanged.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The names in the test's folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // Sorted because directory iteration order is unspecified.
        std::sort(names.begin(), names.end());
        return names;
    }

    // A new script window (the New command), active.
    CTextEditDoc* NewScript() {
        app->GetMainFrame()->OnCommand(ID_FILE_NEW);
        // The New command's document is the last in the template's list, so back() is the one just
        // made.
        return static_cast<CTextEditDoc*>(app->GetScriptTemplate()->GetDocuments().back());
    }
    CTextEditDoc* OpenScript(const std::string& path) {
        return static_cast<CTextEditDoc*>(app->OpenDocumentFile(path.c_str()));
    }
    static CScintillaFrame* FrameOf(CTextEditDoc* document, std::size_t i = 0) {
        return static_cast<CScintillaFrame*>(document->GetFrames().at(i));
    }
    static CTextEditView* ViewOf(CTextEditDoc* document, std::size_t i = 0) {
        return FrameOf(document, i)->GetEditView();
    }

    static std::string Text(const CTextEditView* view) {
        const long length = view->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
        // One extra byte makes room for the NUL that SCI_GETTEXTRANGE writes after the range, and
        // it is trimmed afterwards. Working from the length keeps NUL bytes inside the text.
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        view->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, 0L, length, text.data());
        text.resize(static_cast<std::size_t>(length));
        return text;
    }
    static void Type(CTextEditView* view, const std::string& text) {
        // Inserts at the caret with an explicit length, so embedded NULs survive. SCI_SETTEXT
        // instead replaces everything and stops at a NUL.
        view->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, static_cast<uintptr_t>(text.size()),
                            text.c_str());
    }
    static void SetText(CTextEditView* view, const std::string& text) {
        view->SendScintilla(QsciScintillaBase::SCI_SETTEXT, text.c_str());
    }
    static void Select(CTextEditView* view, long start, long end) {
        view->SendScintilla(QsciScintillaBase::SCI_SETSEL, static_cast<unsigned long>(start), end);
    }
    static std::pair<long, long> Selection(const CTextEditView* view) {
        return {view->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART),
                view->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND)};
    }

    std::filesystem::path folder;
};
