// JPEG coding through libjpeg for both libraries' readers and writers (service images and the
// image library's files), without exposing libjpeg itself.
//
// libjpeg calls back into C code only, so its errors never throw through it: its error exit
// jumps back to the frame that called it, and that frame's caller throws. Decoding is bounded by
// what the file can hold: a picture larger than its file's data could code is refused before the
// decoder allocates for it, the decoder's own memory is limited to what the picture needs, a
// file of many near-empty scans is stopped, and any warning (a damaged or truncated file) stops
// decoding. Errors throw KvExcepIOError: libjpeg's own message as it stands, or, for the bounds,
// a text that begins with the reader's name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace detail {

// The JPEG file of w x h pixels of one (grey) or three channels at the quality (libjpeg's
// setting). row(y) gives row y, top first, of w·channels bytes: red, green, blue, or blue, green,
// red when bgr is set.
std::string EncodeJpeg(int w, int h, int channels, int quality, bool bgr,
                       const std::function<const std::uint8_t*(int y)>& row);

// The decoded rows of a picture, interleaved, top first, held in pieces of at most 16 MiB as
// they decoded, so that memory grew only with data that really decoded.
class JpegRows {
public:
    JpegRows(int w, int h, int channels);
    JpegRows(JpegRows&&) noexcept;
    JpegRows& operator=(JpegRows&&) noexcept;
    ~JpegRows();

    int Width() const { return m_Width; }
    int Height() const { return m_Height; }
    int Channels() const { return m_Channels; }
    // Hands every row, top first, to take(y, row), releasing each piece once it has been taken.
    void Drain(const std::function<void(int y, const std::uint8_t* row)>& take);

private:
    friend class JpegDecoder;
    int m_Width;
    int m_Height;
    int m_Channels;
    int m_PieceRows;
    std::vector<std::unique_ptr<std::uint8_t[]>> m_Pieces;
};

// A JPEG file being decoded. who names the reader in the bounds' messages ("ReadJPEG: ...").
class JpegDecoder {
public:
    // Reads the header from the open file at path.
    JpegDecoder(std::FILE* file, const char* path, const char* who);
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // The picture the header describes.
    unsigned Width() const;
    unsigned Height() const;
    int Components() const;

    // Checks the picture against the file, bounds the decoder and starts it; bgr makes
    // three-component output blue, green, red. Returns the number of output components.
    int Start(bool bgr);
    // Decodes every row and finishes the file.
    JpegRows ReadRows();

private:
    struct State;
    std::unique_ptr<State> m_State;
    const char* m_Path;
    const char* m_Who;
};

}  // namespace detail
