/*
 * Reads a grid of numbers from a text file into a one-channel double image, and writes a
 * one-channel double image back as text. The reader scans one character at a time and collects
 * each line's numbers into a row vector. It requires every row to have as many numbers as the
 * first, then copies the rows into a new image whose box starts at the origin. The writer builds
 * the whole text in memory before saving it, and the public reader runs the unguarded one through
 * detail::OutOfMemoryAsKvException.
 */
#include "imaging/core/file_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "imaging/core/file_common.h"
#include "services/kernel/exception.h"

namespace {

// A number longer than this throws instead of overrunning token, which keeps one extra byte for
// the terminator.
constexpr int TokenLimit = 256;

// A run of these characters forms one token for atof, which stops at the first character it cannot
// use: "1-2" gives 1.
bool NumberChar(int c) {
    return (c >= '0' && c <= '9') || c == '+' || c == ',' || c == '-' || c == '.' || c == 'E' ||
           c == 'e';
}

}  // namespace

static QelImage<QelReal> QelReadTxtImageUnguarded(const char* path) {
    detail::FileCloser file(std::fopen(path, "r"));
    if (!file.Get()) throw KvException("QelReadTxtImage: Error opening file %s", path);
    std::vector<std::vector<double>> rows(1);
    for (;;) {
        int c = std::fgetc(file.Get());
        // A file that ends in a newline, or holds no numbers, leaves an empty last row, which is
        // dropped. Any other last row must match the first row's length.
        if (c == EOF) {
            if (rows.back().empty())
                rows.pop_back();
            else if (rows.size() > 1 && rows.front().size() != rows.back().size())
                throw KvException("Error al leer imagen Txt por filas de diferente longitud %s",
                                  path);
            break;
        }
        // Separators only end a number; they never end a row.
        if (c == '\t' || c == '\r' || c == ' ' || c == ';') continue;
        if (c == '\n') {
            // Blank lines, and a newline right after another, do not start an empty row.
            if (rows.back().empty()) continue;
            if (rows.size() > 1 && rows.front().size() != rows.back().size())
                throw KvException("Error al leer imagen Txt por filas de diferente longitud %s",
                                  path);
            rows.emplace_back();
        } else if (NumberChar(c)) {
            char token[TokenLimit + 1];
            int length = 0;
            // The character that ends the token is pushed back at the ungetc below, so a newline
            // right after a number still closes the row.
            for (; NumberChar(c); c = std::fgetc(file.Get())) {
                if (length == TokenLimit) throw KvException("Error al leer imagen Txt %s", path);
                // "3,5" becomes "3.5" and is read as 3.5.
                token[length++] = c == ',' ? '.' : static_cast<char>(c);
            }
            token[length] = '\0';
            rows.back().push_back(std::atof(token));
            if (c != EOF) std::ungetc(c, file.Get());
        } else {
            // Any other character, letters included, rejects the whole file.
            throw KvException("Error al leer imagen Txt %s %c", path, c);
        }
    }
    if (std::ferror(file.Get()))
        throw KvExcepIOError("QelReadTxtImage: Error reading file %s", path);
    // Reached when the file held no numbers at all.
    if (rows.empty()) throw KvException("GetFront: List empty");
    // Every row has w values, because each row was checked against the first.
    const std::size_t w = rows.front().size(), h = rows.size();
    if (!detail::FitsRaster(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h), 1, 1, 1))
        throw KvExcepIOError("QelReadTxtImage: image too large %s", path);
    // Three lines of four numbers give the box (0,0)-(3,2).
    QelImage<QelReal> image(
        QelRect{0, 0, 0, 0, static_cast<int>(w) - 1, static_cast<int>(h) - 1, 0, 0}, 1,
        QelUndefinedPixels<QelReal>());
    auto* data = static_cast<QelReal*>(image.GetData());
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(data + y * w, rows[y].data(), w * sizeof(double));
    return image;
}

void QelWriteTxtImage(const QelImage<QelReal>& image, const char* path) {
    // Multichannel and non-rectangular images are refused before anything is written.
    if (image.GetCSz() != 1)
        throw KvException("QelWriteTxtImage: It don't accept multichannel images");
    const QelRoDRef& rod = image.GetRoD();
    if (!QelIsRoDRect(rod.RoD()))
        throw KvException("QelWriteTxtImage: It olny accepts rectagular images");
    std::ostringstream out;
    // An empty region yields an empty file.
    if (!rod.EmptyP()) {
        // The region's own first plane, which its raster always holds.
        const int z = rod.BeginZ(), t = rod.BeginT();
        for (int y = rod.BeginY(); y <= rod.EndY(); ++y) {
            // Each value but the last in a row is followed by a tab, and the last by a newline, so
            // the row 1 2 3 becomes "1\t2\t3\n".
            for (int x = rod.BeginX(); x < rod.EndX(); ++x) out << image(x, y, z, t, 0) << '\t';
            out << image(rod.EndX(), y, z, t, 0) << '\n';
        }
    }
    if (!detail::SaveFile(path, out.view().data(), out.view().size()))
        throw KvExcepIOError("QelWriteTxtImage: Error opening file %s", path);
}

QelImage<QelReal> QelReadTxtImage(const char* path) {
    // The guard wraps the whole read, including the vectors of rows and the image allocation.
    return detail::OutOfMemoryAsKvException(path, [&] { return QelReadTxtImageUnguarded(path); });
}
