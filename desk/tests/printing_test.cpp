// Printing of consoles, images and scripts to PDF files on the application's printer (Qt's PDF
// printer, as when no printer is installed), the print preview, and the windows that do not
// print. The text and the pictures of the files are read back with pdftotext and pdftoppm
// where they are installed; without them only the pages are counted.
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "desk/commands.h"
#include "desk/console_doc.h"
#include "desk/console_view.h"
#include "desk/editor_doc.h"
#include "desk/editor_view.h"
#include "desk/printing.h"
#include "desk/tests/image_fixture.h"

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Installed(const char* tool) {
    return std::system((std::string("command -v ") + tool + " > /dev/null 2>&1").c_str()) == 0;
}

// The page objects of a PDF file (0 when there is no file).
int PdfPages(const std::string& path) {
    const std::string pdf = ReadAll(path);
    const std::regex page("/Type\\s*/Page[^s]");
    return static_cast<int>(
        std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

class PrintTest : public ImageTest {
protected:
    void SetUp() override {
        ImageTest::SetUp();
        app->Printer().setOutputFormat(QPrinter::PdfFormat);
        app->Printer().setOutputFileName(QString::fromStdString(pdf));
    }

    // Runs a print command in the active window. A dialog it opens is answered as soon as it
    // shows: the print dialog accepted (or cancelled), the preview's page count noted and the
    // preview closed.
    void Run(unsigned id, bool accept = true) {
        auto* timer = new QTimer(app->GetMainFrame());
        QObject::connect(timer, &QTimer::timeout, [this, timer, accept] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) return;
            timer->stop();
            timer->deleteLater();
            EXPECT_EQ(modal->parentWidget(), app->GetMainFrame());
            if (auto* dialog = qobject_cast<QPrintDialog*>(modal)) {
                EXPECT_EQ(dialog->objectName(), KvdeskPrintDialogName);
                EXPECT_EQ(dialog->printer(), &app->Printer());
                accept ? dialog->accept() : dialog->reject();
                shown = "print dialog";
            } else if (auto* preview = qobject_cast<QPrintPreviewDialog*>(modal)) {
                EXPECT_EQ(preview->objectName(), KvdeskPrintPreviewName);
                EXPECT_EQ(preview->printer(), &app->Printer());
                if (auto* pages = preview->findChild<QPrintPreviewWidget*>())
                    previewPages = pages->pageCount();
                preview->reject();
                shown = "preview";
            } else {
                modal->close();
                shown = "something else";
            }
        });
        timer->start(5);
        app->GetMainFrame()->OnCommand(id);
        if (timer->isActive()) timer->deleteLater();
    }

    bool Enabled(unsigned id) {
        app->GetMainFrame()->UpdateCommandStates();
        return app->GetMainFrame()->Action(id)->isEnabled();
    }

    // The PDF's text (pages end in form feeds); empty without pdftotext.
    std::string PdfText() const {
        if (!Installed("pdftotext")) return {};
        const std::string text = folder.Path() + "/out.txt";
        const std::string command = "pdftotext -layout '" + pdf + "' '" + text + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return ReadAll(text);
    }

    // Page 1 of the PDF drawn at dpi; a null image without pdftoppm.
    QImage PdfPicture(int dpi) const {
        if (!Installed("pdftoppm")) return {};
        const std::string prefix = folder.Path() + "/page";
        const std::string command = "pdftoppm -r " + std::to_string(dpi) +
                                    " -f 1 -l 1 -singlefile '" + pdf + "' '" + prefix + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return QImage(QString::fromStdString(prefix + ".ppm"));
    }

    CConsoleDoc* Console(const char* name) {
        return dynamic_cast<CConsoleDoc*>(
            KvdeskDocument::FromWindowId(OpenWindow(KV_MSG_CONSOLE_OPEN, name)));
    }

    const kvtest::TempDir folder;
    const std::string pdf = folder.Path() + "/out.pdf";
    std::string shown;
    int previewPages = -1;
};

TEST_F(PrintTest, AConsolePrintsAllItsRowsOverAsManySheetsAsTheyNeed) {
    CConsoleDoc* console = Console("printed");
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT_DIRECT));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT_PREVIEW));
    for (int i = 0; i < 150; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "row%03d\n", i);
        console->PutText(line);
    }

    Run(ID_FILE_PRINT_DIRECT);
    EXPECT_EQ(shown, "");
    const int pages = PdfPages(pdf);
    EXPECT_GE(pages, 2);
    const std::string text = PdfText();
    if (!text.empty()) {
        // Every row once, in order, each sheet holding the rows that follow the last sheet's.
        std::string rows;
        for (char c : text)
            if (c != ' ' && c != '\n') rows += c;
        std::string wanted;
        for (int i = 0; i < 150; ++i) {
            char row[8];
            std::snprintf(row, sizeof row, "row%03d", i);
            wanted += row;
        }
        std::string joined = rows;
        joined.erase(std::remove(joined.begin(), joined.end(), '\f'), joined.end());
        EXPECT_EQ(joined, wanted);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\f'), pages);
    } else {
        std::cout << "pdftotext is not installed: the text is not checked\n";
    }

    // The dialog's Print gives the same sheets; its Cancel prints nothing.
    std::filesystem::remove(pdf);
    Run(ID_FILE_PRINT, false);
    EXPECT_EQ(shown, "print dialog");
    EXPECT_FALSE(std::filesystem::exists(pdf));
    Run(ID_FILE_PRINT);
    EXPECT_EQ(PdfPages(pdf), pages);

    Run(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(shown, "preview");
    EXPECT_EQ(previewPages, pages);

    // A page range prints those sheets only: the second one begins where the first ended.
    app->Printer().setPrintRange(QPrinter::PageRange);
    app->Printer().setFromTo(2, 2);
    Run(ID_FILE_PRINT_DIRECT);
    EXPECT_EQ(PdfPages(pdf), 1);
    if (!text.empty()) {
        const std::string second = PdfText();
        const std::size_t first = text.find('\f');
        EXPECT_EQ(second.substr(0, second.find('\f')),
                  text.substr(first + 1, text.find('\f', first + 1) - first - 1));
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PrintTest, AConsoleSheetShowsTheCellsAsTheScreenDoes) {
    CConsoleDoc* console = Console("cells");
    ASSERT_NE(console, nullptr);
    console->PutText("MMMMMMMMMMMMMMMMMMMM\n");
    Run(ID_FILE_PRINT_DIRECT);
    EXPECT_EQ(PdfPages(pdf), 1);
    const QImage page = PdfPicture(72);
    if (page.isNull()) {
        std::cout << "pdftoppm is not installed: the sheet is not looked at\n";
        return;
    }
    // Dark glyphs in the first row at the sheet's top left, paper below them.
    int dark = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) dark += qGray(page.pixel(x, y)) < 100;
    EXPECT_GT(dark, 40);
    for (int y = page.height() / 2; y < page.height(); y += 7)
        for (int x = 0; x < page.width(); x += 7) ASSERT_EQ(page.pixel(x, y), qRgb(255, 255, 255));
}

TEST_F(PrintTest, AnImageFillsOneSheetInTheViewsColours) {
    // Black on the left, 153 on the right: yellow in the thermography palette.
    const std::uint32_t id =
        OpenImages("picture", {MakeImage("halves", 200, 100, 1, 0, 0,
                                         [](int x, int, int) { return x < 100 ? 0 : 153; })});
    CImageView* view = ViewOf(id);
    ASSERT_NE(view, nullptr);
    view->SetPalette(KV_PALETTE_THERMOGRAPHY);
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT_PREVIEW));
    EXPECT_FALSE(Enabled(ID_FILE_PRINT_DIRECT));

    Run(ID_FILE_PRINT);
    EXPECT_EQ(shown, "print dialog");
    EXPECT_EQ(PdfPages(pdf), 1);
    Run(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(previewPages, 1);

    const QImage page = PdfPicture(30);
    if (page.isNull()) {
        std::cout << "pdftoppm is not installed: the sheet is not looked at\n";
        return;
    }
    // The picture spans the sheet's width (its margins aside), halfway down; paper above it.
    const int w = page.width(), h = page.height();
    EXPECT_EQ(page.pixel(w / 4, h / 2), qRgb(0, 0, 0));
    EXPECT_EQ(page.pixel(3 * w / 4, h / 2), qRgb(255, 255, 0));
    EXPECT_EQ(page.pixel(w / 2, h / 8), qRgb(255, 255, 255));
    EXPECT_EQ(page.pixel(w / 2, 7 * h / 8), qRgb(255, 255, 255));
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PrintTest, AnEmptyImageWindowPrintsAnEmptySheet) {
    ASSERT_NE(ViewOf(OpenImages("nothing", {})), nullptr);
    Run(ID_FILE_PRINT);
    EXPECT_EQ(PdfPages(pdf), 1);
}

TEST_F(PrintTest, AScriptPrintsThroughTheEditorsOwnPrinting) {
    app->GetMainFrame()->OnCommand(ID_FILE_NEW);
    auto* script = static_cast<CTextEditDoc*>(app->GetScriptTemplate()->GetDocuments().back());
    auto* editor = static_cast<CTextEditView*>(script->GetFrames().front()->GetView());
    EXPECT_TRUE(Enabled(ID_FILE_PRINT));
    EXPECT_TRUE(Enabled(ID_FILE_PRINT_PREVIEW));
    EXPECT_FALSE(Enabled(ID_FILE_PRINT_DIRECT));

    // An empty script: one empty sheet.
    Run(ID_FILE_PRINT);
    EXPECT_EQ(PdfPages(pdf), 1);

    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "var line" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, text.c_str());
    std::filesystem::remove(pdf);
    Run(ID_FILE_PRINT);
    const int pages = PdfPages(pdf);
    EXPECT_GE(pages, 2);
    const std::string printed = PdfText();
    if (!printed.empty()) {
        EXPECT_NE(printed.find("var line0 = 0;"), std::string::npos);
        EXPECT_NE(printed.find("var line199 = 199;"), std::string::npos);
    }
    Run(ID_FILE_PRINT_PREVIEW);
    EXPECT_EQ(previewPages, pages);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(PrintTest, BookWindowsAndTheEmptyFrameDoNotPrint) {
    EXPECT_FALSE(Enabled(ID_FILE_PRINT));
    EXPECT_FALSE(Enabled(ID_FILE_PRINT_PREVIEW));
    ASSERT_NE(FrameOf(OpenWindow(KV_MSG_BOOK_OPEN, "book")), nullptr);
    for (unsigned id : {ID_FILE_PRINT, ID_FILE_PRINT_DIRECT, ID_FILE_PRINT_PREVIEW}) {
        EXPECT_FALSE(Enabled(id)) << id;
        Run(id);
    }
    EXPECT_EQ(shown, "");
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

TEST_F(PrintTest, APrinterThatCannotBeWrittenIsNamedAndNothingElseHappens) {
    ASSERT_NE(Console("unwritable"), nullptr);
    const std::string target = folder.Path() + "/missing/out.pdf";
    app->Printer().setOutputFileName(QString::fromStdString(target));
    Run(ID_FILE_PRINT_DIRECT);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Cannot print to \"" + target + "\""), std::string::npos)
        << boxes.Boxes()[0].text;
}

}  // namespace
