#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QSlider>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "desk/commands.h"
#include "desk/jpeg_dlg.h"
#include "desk/tests/image_fixture.h"
#include "services/book/kvdisplay.h"
#include "services/testing/temp_files.h"

namespace {

namespace fs = std::filesystem;

using ImageDocTest = ImageTest;

// Answers the JPEG dialog that the next modal loop shows.
void AnswerJpegDialog(bool accept, int quality) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<CSaveJPEGFileDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->m_Quality = quality;
        accept ? dialog->accept() : dialog->reject();
    });
}

TEST_F(ImageDocTest, TheCanvasIsTheUnionAndTheRequestsKeepTheList) {
    const std::uint32_t id =
        OpenImages("pair", {GreyImage("a", 100, 100), GreyImage("b", 100, 100, 50, 50)});
    CImageDoc* doc = DocOf(id);
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->GetCanvas(), CRect(0, 0, 150, 150));
    // The frame fits the canvas: the view gets it and 4 pixels more each way.
    EXPECT_EQ(FrameOf(id)->widget()->size(), QSize(154, 154));

    // A second open with the same name answers the same id and adds its images.
    EXPECT_EQ(OpenImages("pair", {GreyImage("c", 10, 10, -20, 0)}), id);
    EXPECT_EQ(doc->GetCount(), 3);
    EXPECT_EQ(doc->GetCanvas(), CRect(-20, 0, 150, 150));

    KvImage* set[] = {GreyImage("d", 5, 6, 1, 2), nullptr};
    Request(KV_MSG_IMAGE_SET, id, reinterpret_cast<LPARAM>(set));
    EXPECT_EQ(doc->GetCount(), 1);
    EXPECT_EQ(doc->GetCanvas(), CRect(1, 2, 6, 8));
    Request(KV_MSG_IMAGE_ADD, id, 0);  // a null list adds nothing
    EXPECT_EQ(doc->GetCount(), 1);
    KvImage* added[] = {GreyImage("e", 1, 1), GreyImage("f", 1, 1), nullptr};
    Request(KV_MSG_IMAGE_ADD, id, reinterpret_cast<LPARAM>(added));
    EXPECT_EQ(std::string(doc->GetImage(2)->GetName()), "f");
    Request(KV_MSG_IMAGE_CLEAR, id);
    EXPECT_EQ(doc->GetCount(), 0);
    EXPECT_EQ(doc->GetCanvas(), CRect());
    doc->AddImage(GreyImage("g", 3, 3));
    Request(KV_MSG_IMAGE_SET, id, 0);  // a null list clears
    EXPECT_EQ(doc->GetCount(), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(ImageDocTest, AHeldWindowKeepsItsLastFrameUntilReleased) {
    const std::uint32_t held = OpenImages("held", {GreyImage("a", 8, 8)});
    CSimpleChildFrame* frame = FrameOf(held);
    EXPECT_FALSE(frame->close());  // refused
    ASSERT_EQ(FrameOf(held), frame);
    // A second frame of it may go; the last may not.
    app->GetMainFrame()->MdiArea()->setActiveSubWindow(frame);
    app->GetMainFrame()->OnCommand(ID_WINDOW_NEW);
    ASSERT_EQ(DocOf(held)->GetFrames().size(), 2u);
    DocOf(held)->GetFrames()[1]->close();
    EXPECT_TRUE(ServeUntil([&] { return DocOf(held)->GetFrames().size() == 1; }));

    Request(KV_MSG_IMAGE_DETACH, held);
    frame->close();
    EXPECT_TRUE(ServeUntil([&] { return DocOf(held) == nullptr; }));

    // The close request closes the window and its document.
    const std::uint32_t closed = OpenImages("closed", {GreyImage("a", 8, 8)});
    Request(KV_MSG_IMAGE_CLOSE, closed);
    EXPECT_TRUE(ServeUntil([&] { return DocOf(closed) == nullptr; }));
}

TEST_F(ImageDocTest, FilesOpenAsTheUsersWindowsAndSaveByTheirExtension) {
    const kvtest::TempDir folder;
    const std::string source = folder / "grey.png";
    std::unique_ptr<KvImage> original(
        MakeImage("g", 7, 5, 1, 0, 0, [](int x, int y, int) { return x * 30 + y; }));
    original->WritePNG(source.c_str());

    auto* doc = dynamic_cast<CImageDoc*>(app->OpenDocumentFile(source.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_TRUE(doc->IsReleased());
    EXPECT_EQ(doc->GetTitle(), "grey.png");
    ASSERT_EQ(doc->GetCount(), 1);
    EXPECT_TRUE(doc->GetImage(0)->Equal(original.get()));

    for (const char* name : {"a.im", "b.IMA", "c.bmp", "d.tif", "e.TIFF", "f.png"}) {
        SCOPED_TRACE(name);
        const std::string path = folder / name;
        ASSERT_TRUE(doc->OnSaveDocument(path.c_str()));
        std::unique_ptr<KvImage> back(KvReadImage(path.c_str()));
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(back->Equal(original.get()));
    }
    AnswerJpegDialog(true, 90);
    EXPECT_TRUE(doc->OnSaveDocument((folder / "g.jpg").c_str()));
    EXPECT_TRUE(fs::exists(folder / "g.jpg"));
    AnswerJpegDialog(false, 90);
    EXPECT_FALSE(doc->OnSaveDocument((folder / "h.jpeg").c_str()));
    EXPECT_FALSE(doc->OnSaveDocument((folder / "i.gif").c_str()));
    EXPECT_TRUE(boxes.Boxes().empty());

    // ".raw" has no writer: it says so and the save fails; so does any writer's failure.
    EXPECT_FALSE(doc->OnSaveDocument((folder / "j.raw").c_str()));
    EXPECT_FALSE(doc->OnSaveDocument(((folder / "none") + "/k.png").c_str()));
    const std::vector<KvBox> shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);  // no verification box on the way
    EXPECT_EQ(shown[0].title, "KvExcepBox Error");
    EXPECT_NE(shown[0].text.find("KvImage::WriteRaw: not implemented"), std::string::npos);
    EXPECT_EQ(shown[1].title, "KvExcepBox Error");
    for (const char* name : {"h.jpeg", "i.gif", "j.raw"}) EXPECT_FALSE(fs::exists(folder / name));

    // Two images cannot be stored in one file.
    boxes.Clear();
    doc->AddImage(GreyImage("second", 2, 2));
    const std::string two = folder / "two.png";
    EXPECT_FALSE(doc->OnSaveDocument(two.c_str()));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Only one image could be stored in " + two);
    EXPECT_FALSE(fs::exists(two));

    // A file that gives no image fails the open and leaves no window.
    const std::string bad = folder / "bad.bmp";
    std::ofstream(bad) << "not an image";
    const size_t before = app->GetImageTemplate()->GetDocuments().size();
    EXPECT_NE(ThrownMessage([&] { app->OpenDocumentFile(bad.c_str()); }), "(nothing thrown)");
    EXPECT_EQ(app->GetImageTemplate()->GetDocuments().size(), before);
}

TEST_F(ImageDocTest, AnImageOnTheCommandLineFitsItsWindow) {
    const kvtest::TempDir folder;
    const std::string path = folder / "large.bmp";
    std::unique_ptr<KvImage>(GreyImage("large", 320, 240))->WriteBMP(path.c_str());
    // A start-up of its own: the window opens before the main frame is first shown.
    app.reset();
    const char* argv[] = {"Kvdesk", path.c_str()};
    KvSetCommandLine(2, argv);
    app = std::make_unique<TestApp>();
    app->m_nCmdShow = SW_HIDE;
    ASSERT_TRUE(app->InitInstance());
    ASSERT_EQ(app->GetImageTemplate()->GetDocuments().size(), 1u);
    app->GetMainFrame()->show();
    KvdeskDocument* doc = app->GetImageTemplate()->GetDocuments()[0];
    EXPECT_EQ(doc->GetFrames()[0]->widget()->size(), QSize(324, 244));
}

TEST_F(ImageDocTest, TheJpegDialogKeepsItsThreeControlsInStep) {
    CSaveJPEGFileDlg dialog;
    EXPECT_EQ(dialog.m_Quality, 75);
    EXPECT_EQ(dialog.Presets()->currentText(), "High");
    EXPECT_EQ(dialog.Slider()->value(), 75);
    EXPECT_EQ(dialog.Number()->text(), "75");

    dialog.Slider()->setValue(30);
    EXPECT_EQ(dialog.Presets()->currentText(), "Medium");
    dialog.Slider()->setValue(75);
    EXPECT_EQ(dialog.Presets()->currentText(), "Maximum");
    EXPECT_EQ(dialog.Number()->text(), "75");

    dialog.Presets()->setCurrentIndex(0);
    emit dialog.Presets()->activated(0);
    EXPECT_EQ(dialog.m_Quality, 25);
    EXPECT_EQ(dialog.Slider()->value(), 25);
    EXPECT_EQ(dialog.Number()->text(), "25");
    EXPECT_EQ(dialog.Presets()->currentText(), "Low");  // the quiet slider move keeps it

    // The number has no range of its own; the slider shows what it can.
    dialog.Number()->setText("150");
    emit dialog.Number()->textEdited("150");
    EXPECT_EQ(dialog.m_Quality, 150);
    EXPECT_EQ(dialog.Slider()->value(), 100);
    EXPECT_EQ(dialog.Presets()->currentText(), "Maximum");
    emit dialog.Number()->textEdited("49");
    EXPECT_EQ(dialog.Presets()->currentText(), "Medium");
}

}  // namespace
