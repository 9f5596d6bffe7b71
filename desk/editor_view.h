// The script editor's window and frame. The view is the editing component itself, driven only
// by its numbered messages; the frame turns the component's notifications into
// auto-indentation and the document's modified flag.
#pragma once

#include <Qsci/qsciscintillabase.h>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "desk/frames.h"

class CTextEditDoc;
class QPrinter;

class CTextEditView : public QsciScintillaBase {
    Q_OBJECT
public:
    explicit CTextEditView(CTextEditDoc* document, QWidget* parent = nullptr);

    CTextEditDoc* GetDocument() const { return m_Document; }

    // The configuration for the script language; then, for the document's first view, the
    // document's file read into it, or else the first view's text shared. The text counts as
    // saved afterwards.
    void OnInitialUpdate();

    // The editing, find, go-to-line, print and print-preview commands; false for any other.
    bool OnCommand(unsigned id);
    bool OnUpdateCommand(unsigned id, bool& enabled) const;

    // Prints the text through the component's own printing, on the application's printer
    // (QScintilla's); an empty text gives one empty sheet.
    void Print(QPrinter& printer);

    // Hands the whole text to write in blocks of at most 1024 bytes; false as soon as a
    // write fails.
    bool WriteText(const std::function<bool(const char*, std::size_t)>& write) const;

private:
    void Configure();
    void SetAStyle(int style, std::uint32_t fore, std::uint32_t back, int size = 0,
                   const char* face = nullptr);
    void LoadFile(const std::string& path);
    void OnGotoLine();

    CTextEditDoc* m_Document;
};

class CScintillaFrame : public CSimpleChildFrame {
    Q_OBJECT
public:
    explicit CScintillaFrame(CTextEditDoc* document);

    CTextEditView* GetEditView() const;

    // A typed character: a line end indents the new line like the nearest line above it that
    // is not empty.
    void OnCharAdded(int character);

protected:
    // The last frame of a modified script offers to save it first.
    void closeEvent(QCloseEvent* event) override;

private:
    void IndentLine(long line, long indentation);
};
