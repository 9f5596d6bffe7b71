/*
 * Exercises the script editor's documents, views and frames, both through the main frame's
 * commands and through direct Scintilla messages. The tests cover the lexer's colours and default
 * style, byte-exact loading and saving, and a backup made only before the first save. They also
 * cover failed saves, unreadable files, indentation on Enter, and two windows sharing one text and
 * undo history. Command enabling and the save prompt on close come last. Each test builds on
 * EditorTest, which gives it a fresh folder and text helpers.
 */
#include <signal.h>
#include <sys/resource.h>

#include <QImage>

#include "desk/search_dlg.h"
#include "desk/tests/editor_fixture.h"
#include "services/kernel/exception.h"
#include "services/platform/gdi.h"

namespace {

using Sci = QsciScintillaBase;

// The style number Scintilla gave the character at position, meaningful only after the text has
// been coloured.
long Style(CTextEditView* view, long position) {
    return view->SendScintilla(Sci::SCI_GETSTYLEAT, static_cast<unsigned long>(position));
}

// The foreground colour of a style, as the packed long that RGB() also builds, so the two compare
// directly.
long Fore(CTextEditView* view, int style) {
    return view->SendScintilla(Sci::SCI_STYLEGETFORE, static_cast<unsigned long>(style));
}

// Pixels of pure-ish blue (keywords) in the view's first text row.
int BluePixels(CTextEditView* view) {
    const QImage shot = view->viewport()->grab().toImage();
    const int rowHeight = int(view->SendScintilla(Sci::SCI_TEXTHEIGHT, 0ul));
    int count = 0;
    for (int y = 0; y < rowHeight && y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // These thresholds accept keyword pixels that are strongly blue while rejecting black
            // text and the white background.
            if (c.blue() > 180 && c.red() < 80 && c.green() < 80) ++count;
        }
    return count;
}

TEST_F(EditorTest, TheLanguageIsColouredAsConfigured) {
    CTextEditView* view = ViewOf(NewScript());
    SetText(view, "while x // note\nproc y\n");
    // Colours the whole text (end -1) at once, so every style is set before it is read.
    view->SendScintilla(Sci::SCI_COLOURISE, 0ul, -1L);
    EXPECT_EQ(view->SendScintilla(Sci::SCI_GETLEXER), long(Sci::SCLEX_CPP));
    // Keyword set 0 ("while"), a line comment, keyword set 1 ("proc", listed twice).
    EXPECT_EQ(Style(view, 0), 5);
    EXPECT_EQ(Fore(view, 5), long(RGB(0, 0, 255)));
    // In "while x // note\n", "//" starts at position 8 and "proc" at 16, just after the newline
    // at 15.
    EXPECT_EQ(Style(view, 8), 2);
    EXPECT_EQ(Fore(view, 2), long(RGB(0, 128, 0)));
    EXPECT_EQ(Style(view, 16), 16);
    EXPECT_EQ(Fore(view, 16), long(RGB(200, 100, 0)));
    EXPECT_EQ(Fore(view, 34), long(RGB(255, 0, 0)));
    // The default style reached every style before the colours were set.
    char font[64] = {};
    view->SendScintilla(Sci::SCI_STYLEGETFONT, 11ul, font);
    EXPECT_STREQ(font, "Courier");
    EXPECT_EQ(view->SendScintilla(Sci::SCI_STYLEGETSIZE, 11ul), 10);
    EXPECT_EQ(view->SendScintilla(Sci::SCI_STYLEGETBACK, 11ul), long(RGB(255, 255, 255)));
    // An indent width of 4 filled with spaces, not tabs.
    EXPECT_EQ(view->SendScintilla(Sci::SCI_GETINDENT), 4);
    EXPECT_EQ(view->SendScintilla(Sci::SCI_GETUSETABS), 0);

    // On screen: a keyword row shows blue, a row without one does not.
    view->resize(400, 200);
    // The view must have a size for the grab to hold a row. More than 10 blue pixels shows that
    // the keyword was drawn.
    EXPECT_GT(BluePixels(view), 10);
    SetText(view, "x y z");
    view->SendScintilla(Sci::SCI_COLOURISE, 0ul, -1L);
    EXPECT_EQ(BluePixels(view), 0);
}

TEST_F(EditorTest, FilesLoadAndSaveByteForByte) {
    // Longer than a block, with CR LF, a NUL and bytes that are not UTF-8.
    std::string bytes;
    // Every seventh byte is a newline and the others cycle through a to z, giving 3000 bytes
    // before the tail.
    for (int i = 0; i < 3000; ++i) bytes += char(i % 7 == 0 ? '\n' : 'a' + i % 26);
    // The explicit length 9 is needed because the literal holds a NUL, at which the constructor
    // would otherwise stop.
    bytes += std::string("\r\n\0\xff\xfe end", 9);
    const std::string path = PathOf("big.mvl");
    WriteFile(path, bytes);
    CTextEditDoc* script = OpenScript(path);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->GetTitle(), "big.mvl");
    EXPECT_EQ(Text(ViewOf(script)), bytes);
    // A freshly loaded file must not count as modified.
    EXPECT_FALSE(script->IsModified());

    // Saving under another path lets the written bytes be compared with the loaded ones.
    script->OnSaveDocument(PathOf("copy.mvl").c_str());
    EXPECT_EQ(ReadFile(PathOf("copy.mvl")), bytes);
}

TEST_F(EditorTest, SavingTwiceKeepsTheFirstBackup) {
    const std::string path = PathOf("s.mvl");
    WriteFile(path, "first\n");
    CTextEditDoc* script = OpenScript(path);
    CTextEditView* view = ViewOf(script);
    Type(view, "second\n");
    EXPECT_TRUE(script->IsModified());
    app->GetMainFrame()->OnCommand(ID_FILE_SAVE);
    EXPECT_FALSE(script->IsModified());
    // Type inserts at the caret, which sits at the start after loading, so the new text comes
    // before the old.
    EXPECT_EQ(ReadFile(path), "second\nfirst\n");
    EXPECT_EQ(ReadFile(path + ".bak"), "first\n");

    Type(view, "third\n");
    app->GetMainFrame()->OnCommand(ID_FILE_SAVE);
    // The caret stayed after "second\n", so "third\n" follows it.
    EXPECT_EQ(ReadFile(path), "second\nthird\nfirst\n");
    // The backup still holds the text from before the first save, because the second save left it
    // alone.
    EXPECT_EQ(ReadFile(path + ".bak"), "first\n");
    EXPECT_EQ(Files(), (std::vector<std::string>{"s.mvl", "s.mvl.bak"}));
    EXPECT_TRUE(boxes.Boxes().empty());

    // A new script's first save has nothing to back up.
    CTextEditDoc* fresh = NewScript();
    Type(ViewOf(fresh), "new\n");
    ASSERT_TRUE(fresh->DoSave(PathOf("n.mvl")));
    EXPECT_EQ(fresh->GetTitle(), "n.mvl");
    // No n.mvl.bak appears, because the file did not exist before this save.
    EXPECT_EQ(Files(), (std::vector<std::string>{"n.mvl", "s.mvl", "s.mvl.bak"}));
}

TEST_F(EditorTest, AFailedSaveKeepsTheFileAndTheModifiedFlag) {
    const std::string path = PathOf("big.mvl");
    WriteFile(path, std::string(3000, 'x'));
    CTextEditDoc* script = OpenScript(path);
    Type(ViewOf(script), "y");
    // Files may not grow past 2000 bytes: the third block of the new text cannot be written.
    struct rlimit old {};
    // Lowers the soft file-size limit to 2000 bytes. SIGXFSZ is ignored, so an oversized write
    // fails with an error instead of killing the process.
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit small = old;
    small.rlim_cur = 2000;
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    app->GetMainFrame()->OnCommand(ID_FILE_SAVE);
    // The limit and the signal are restored straight after the save, so later writes and TearDown
    // work normally.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);

    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find("Could not save \"" + path + "\": File too large"),
              std::string::npos)
        << shown[0].text;
    // The original 3000 bytes are intact, the document stays modified, and no temporary or backup
    // file remains.
    EXPECT_EQ(ReadFile(path), std::string(3000, 'x'));
    EXPECT_TRUE(script->IsModified());
    EXPECT_EQ(Files(), std::vector<std::string>{"big.mvl"});
}

TEST_F(EditorTest, AFileOpenAlreadyIsShownAgain) {
    const std::string path = PathOf("once.mvl");
    WriteFile(path, "text");
    CTextEditDoc* script = OpenScript(path);
    CTextEditDoc* other = NewScript();
    // The new script is active before the reopen, so the switch of activation proves that the
    // reopen shows the first window.
    EXPECT_EQ(app->GetMainFrame()->MdiArea()->activeSubWindow(), FrameOf(other));
    // The same file by another name of it.
    EXPECT_EQ(OpenScript((folder / "." / "once.mvl").string()), script);
    EXPECT_EQ(app->GetScriptTemplate()->GetDocuments().size(), 2u);
    // Reopening did not add a frame.
    EXPECT_EQ(script->GetFrames().size(), 1u);
    EXPECT_EQ(app->GetMainFrame()->MdiArea()->activeSubWindow(), FrameOf(script));
}

TEST_F(EditorTest, OpeningAMissingFileShowsWhyAndMakesNoWindow) {
    const std::string path = PathOf("missing.mvl");
    // The open throws an error naming the path and the system's reason, and no document is left
    // behind.
    EXPECT_EQ(ThrownMessage([&] { app->OpenDocumentFile(path.c_str()); }),
              "Could not open \"" + path + "\": No such file or directory");
    EXPECT_TRUE(app->GetScriptTemplate()->GetDocuments().empty());

    // A file that opens but cannot be read (a folder): what was read is shown, and the window
    // forgets the file, so saving asks for a name instead of replacing it with a part.
    CTextEditDoc* script = OpenScript(folder.string());
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              "Could not read all of \"" + folder.string() + "\": Is a directory");
    EXPECT_EQ(script->GetPathName(), "");
}

TEST_F(EditorTest, EnterIndentsLikeTheNearestLineAboveThatIsNotEmpty) {
    struct Case {
        const char* text;
        long eolMode;
        long indentation;
    };
    // Each case gives the text, the line-ending mode and the expected indentation of the new line.
    // Empty lines are skipped upward ("a\n\n\n" gives 8), and the nearest non-empty line wins ("
    // b" gives 2 over "    a").
    const Case cases[] = {
        {"        a", Sci::SC_EOL_LF, 8},       {"a", Sci::SC_EOL_LF, 0},
        {"        a\n\n\n", Sci::SC_EOL_LF, 8}, {"    a\n  b\n", Sci::SC_EOL_LF, 2},
        {"        a\r\n", Sci::SC_EOL_CRLF, 8}, {"      a\r\r", Sci::SC_EOL_CR, 6},
    };
    CTextEditView* view = ViewOf(NewScript());
    for (const Case& c : cases) {
        view->SendScintilla(Sci::SCI_SETEOLMODE, static_cast<unsigned long>(c.eolMode));
        SetText(view, c.text);
        // Moves the caret to the end, then sends SCI_NEWLINE as Enter would, using the mode's line
        // ending.
        view->SendScintilla(Sci::SCI_DOCUMENTEND);
        view->SendScintilla(Sci::SCI_NEWLINE);
        const long caret = view->SendScintilla(Sci::SCI_GETCURRENTPOS);
        const unsigned long line =
            view->SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
        EXPECT_EQ(view->SendScintilla(Sci::SCI_GETLINEINDENTATION, line), c.indentation) << c.text;
        // The caret stands after the new indentation, nothing selected.
        EXPECT_EQ(Selection(view), std::make_pair(caret, caret)) << c.text;
        // On a new line starting at position p with indentation 8, the caret must stand at p + 8.
        EXPECT_EQ(caret, view->SendScintilla(Sci::SCI_POSITIONFROMLINE, line) + c.indentation)
            << c.text;
    }
}

TEST_F(EditorTest, AnIndentationKeepsTheSelectionOnItsText) {
    // A selection inside the text after the indentation moves with it.
    CTextEditDoc* script = NewScript();
    CTextEditView* view = ViewOf(script);
    SetText(view, "        a\nbc");
    Select(view, 11, 12);  // "c"
    // OnCharAdded is called directly, as if Enter had just been typed, with the caret on the "bc"
    // line.
    FrameOf(script)->OnCharAdded('\n');
    EXPECT_EQ(Text(view), "        a\n        bc");
    // Eight spaces inserted before "bc" shift the "c" selection from 11..12 to 19..20.
    EXPECT_EQ(Selection(view), std::make_pair(19L, 20L));
    // Other characters do nothing.
    SetText(view, "        a\nb");
    // A character other than a newline leaves the text unchanged.
    FrameOf(script)->OnCharAdded('x');
    EXPECT_EQ(Text(view), "        a\nb");
}

TEST_F(EditorTest, TwoWindowsShareTextAndUndo) {
    CTextEditDoc* script = NewScript();
    // ID_WINDOW_NEW opens a second frame on the active document.
    app->GetMainFrame()->OnCommand(ID_WINDOW_NEW);
    ASSERT_EQ(script->GetFrames().size(), 2u);
    CTextEditView* first = ViewOf(script, 0);
    CTextEditView* second = ViewOf(script, 1);
    Type(first, "shared");
    EXPECT_EQ(Text(second), "shared");
    EXPECT_TRUE(script->IsModified());
    // Undo in the second view reverts the typing done in the first, and the modified flag returns
    // to clean with it.
    second->SendScintilla(Sci::SCI_UNDO);
    EXPECT_EQ(Text(first), "");
    EXPECT_FALSE(script->IsModified());

    // With the first window closed, saving goes through the one left.
    Type(second, "kept");
    // Deleting the frame removes it from the document's frames, and the document survives with one
    // frame left.
    delete FrameOf(script, 0);
    ASSERT_EQ(script->GetFrames().size(), 1u);
    script->OnSaveDocument(PathOf("k.mvl").c_str());
    EXPECT_EQ(ReadFile(PathOf("k.mvl")), "kept");
    EXPECT_FALSE(script->IsModified());
}

TEST_F(EditorTest, CommandsFollowTheirEnableRules) {
    CTextEditDoc* script = NewScript();
    CTextEditView* view = ViewOf(script);
    // OnUpdateCommand returns true when the document handles the command and puts its enabled
    // state in on.
    const auto enabled = [&](unsigned id) {
        bool on = true;
        EXPECT_TRUE(script->OnUpdateCommand(id, on)) << id;
        return on;
    };
    // An empty new script has nothing to undo, copy or search again for, yet Find is enabled.
    EXPECT_FALSE(enabled(ID_EDIT_UNDO));
    EXPECT_FALSE(enabled(ID_EDIT_COPY));
    EXPECT_FALSE(enabled(ID_FIND_NEXT));
    EXPECT_FALSE(enabled(ID_REPLACE_NEXT));
    EXPECT_TRUE(enabled(ID_FIND));
    Type(view, "text");
    // Selects "te", the first two characters, so that cut and copy have something to work on.
    Select(view, 0, 2);
    EXPECT_TRUE(enabled(ID_EDIT_UNDO));
    EXPECT_TRUE(enabled(ID_EDIT_CUT));
    EXPECT_FALSE(enabled(ID_EDIT_REDO));

    // The menu commands reach the active window.
    app->GetMainFrame()->OnCommand(ID_EDIT_CUT);
    // Cutting removes "te" and leaves "xt".
    EXPECT_EQ(Text(view), "xt");
    app->GetMainFrame()->OnCommand(ID_EDIT_UNDO);
    EXPECT_EQ(Text(view), "text");
    EXPECT_TRUE(enabled(ID_EDIT_REDO));

    app->GetMainFrame()->OnCommand(ID_REPLACE);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "OnBuscarRemplazarctrlh");

    EXPECT_FALSE(app->GetFindDialog()->isVisible());
    app->GetMainFrame()->OnCommand(ID_FIND);
    EXPECT_TRUE(app->GetFindDialog()->isVisible());
    // The application's flag is set along with showing the dialog.
    EXPECT_TRUE(app->m_FindDialogShown);
}

TEST_F(EditorTest, ClosingAModifiedScriptAsksToSaveIt) {
    CTextEditDoc* script = NewScript();
    Type(ViewOf(script), "unsaved");
    // Cancel refuses the close and leaves the script open, and the prompt is a yes/no/cancel box
    // with an exclamation icon.
    boxes.SetAnswer(IDCANCEL);
    EXPECT_FALSE(FrameOf(script)->close());
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Save changes to " + script->GetTitle() + "?");
    EXPECT_EQ(boxes.Boxes()[0].type, MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    // No discards the changes, so the close succeeds, and the document is removed only once events
    // have been served.
    boxes.SetAnswer(IDNO);
    EXPECT_TRUE(FrameOf(script)->close());
    EXPECT_TRUE(ServeUntil([&] { return app->GetScriptTemplate()->GetDocuments().empty(); }));
}

}  // namespace
