// The stream buffers that script streams are made over, beyond the standard library's own.
//
// Both keep the last 256 characters read in front of their get area, so that a reader (the
// scanner's operator scan) can return up to 256 characters to the stream in a row, whatever
// the file or source underneath.
#pragma once

#include <cstdint>
#include <ios>
#include <streambuf>
#include <string>
#include <vector>

namespace detail {

// How many characters can be returned to the stream in a row.
constexpr std::size_t kPutBackArea = 256;

// A file opened with the script's open mode.
//
// Text mode (opened without the binary bit): a CR right before an LF reads as nothing; a lone
// CR stays; output is written as it is. Positions (seek, tell) always count the file's bytes.
// A file open in both directions can alternate reads and writes: a write starts at the
// position reached by reading, a read after writes starts where they ended.
class FileBuffer : public std::streambuf {
public:
    FileBuffer() = default;
    ~FileBuffer() override;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    // Opens the file as the standard library's file buffer would with this mode (the table of
    // in, out, trunc and app; ate positions at the end). False when the combination is not
    // one of the table's or the file cannot be opened.
    bool Open(const char* path, std::ios::openmode mode);
    bool IsOpen() const { return m_Fd >= 0; }
    const char* Path() const { return m_Path.c_str(); }
    // Writes what is pending and closes the file; the buffer is then empty and closed. False
    // when a write (since the file was opened) or the close failed.
    bool Close();

protected:
    int_type underflow() override;
    int_type overflow(int_type c) override;
    int sync() override;
    pos_type seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios::openmode which) override;

private:
    bool Flush();
    // Leaves reading: the file position goes back to the next unread character.
    void DropInput();
    // The file position of the next character to read or write.
    std::int64_t Position() const;
    // Reads at least one character into the get area; false at the end of the file.
    bool Fill();

    int m_Fd = -1;
    std::string m_Path;
    bool m_Text = false;
    bool m_WriteFailed = false;
    bool m_Writing = false;
    bool m_PendingCR = false;     // the last byte read was a CR whose successor is unknown
    std::int64_t m_FileEnd = 0;   // file position after the bytes read so far
    std::vector<char> m_In;       // put-back area, then the characters read
    std::vector<char> m_Dropped;  // text mode: 1 where a CR was dropped before the character
    std::vector<char> m_Raw;
    std::vector<char> m_Out;
};

// Reads another buffer one character at a time (nothing is taken from it ahead of need) and
// keeps what it read for returning. The standard input of scripts is read through one.
class PutBackBuffer : public std::streambuf {
public:
    PutBackBuffer();
    // Reads from source from now on; characters kept from an earlier source are dropped.
    void SetSource(std::streambuf* source);
    std::streambuf* Source() const { return m_Source; }

protected:
    int_type underflow() override;

private:
    std::streambuf* m_Source = nullptr;
    std::vector<char> m_In;
};

}  // namespace detail
