// File buffer with text mode and a put-back area, and the put-back reader of standard input.
#include "runtime/stream_buffers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace detail {

namespace {

// Size of each raw read and of the output buffer, so one fill adds at most this many characters
// after the put-back area (text mode can add one more for a held-back CR).
constexpr std::size_t kChunk = 4096;

// Leaves the last put-back area's worth of characters of [begin, end) at the end of the
// put-back area that starts at area; answers how many were kept.
std::size_t KeepHistory(char* area, const char* begin, const char* end) {
    // The last min(end - begin, kPutBackArea) characters are kept: with 1000 characters read, the
    // last 256 fill the whole area; with 10, they land in area[246..256), right before the next
    // get area. memmove because the source can lie inside the same vector.
    const std::size_t have = std::size_t(end - begin);
    const std::size_t keep = have < kPutBackArea ? have : kPutBackArea;
    std::memmove(area + kPutBackArea - keep, end - keep, keep);
    return keep;
}

}  // namespace

FileBuffer::~FileBuffer() {
    // Close's result is dropped here, so a failed final write goes unreported when the buffer is
    // only destroyed.
    if (IsOpen()) Close();
}

bool FileBuffer::Open(const char* path, std::ios::openmode mode) {
    // A second Open on an open buffer fails and leaves the open file as it is.
    if (IsOpen()) return false;
    using std::ios;
    // The standard library's table of open modes.
    static const struct {
        std::ios::openmode mode;
        int flags;
    } table[] = {
        {ios::out, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::out | ios::trunc, O_WRONLY | O_CREAT | O_TRUNC},
        {ios::out | ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::app, O_WRONLY | O_CREAT | O_APPEND},
        {ios::in, O_RDONLY},
        {ios::in | ios::out, O_RDWR},
        {ios::in | ios::out | ios::trunc, O_RDWR | O_CREAT | O_TRUNC},
        {ios::in | ios::out | ios::app, O_RDWR | O_CREAT | O_APPEND},
        {ios::in | ios::app, O_RDWR | O_CREAT | O_APPEND},
    };
    // ate and binary are taken out before the lookup and handled below, so in|out|binary matches
    // in|out and opens with O_RDWR.
    const std::ios::openmode wanted = mode & (ios::in | ios::out | ios::trunc | ios::app);
    int flags = -1;
    for (const auto& entry : table) {
        if (entry.mode == wanted) flags = entry.flags;
    }
    if (flags == -1) return false;
    int fd;
    do {
        // Opening is retried when a signal interrupts it; the mode 0666 only matters when O_CREAT
        // makes the file.
        fd = ::open(path, flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    struct stat info {};
    // A directory can be opened read-only, so it is refused here instead of failing on the first
    // read.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        return false;
    }
    // m_FileEnd follows the descriptor's offset: 0 for a fresh open, the file's size with ate.
    m_FileEnd = 0;
    if (mode & ios::ate) {
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            ::close(fd);
            return false;
        }
        m_FileEnd = end;
    }
    m_Fd = fd;
    m_Path = path;
    m_WriteFailed = false;
    m_Text = (mode & ios::binary) == 0;
    m_Writing = false;
    m_PendingCR = false;
    // A CR held back from one read can come out with the first byte of the next: one more.
    m_In.assign(kPutBackArea + kChunk + 1, 0);
    // In text mode m_Dropped runs parallel to m_In, so the same index gives a character and
    // whether a CR was removed before it.
    m_Dropped.assign(m_Text ? m_In.size() : 0, 0);
    m_Raw.resize(kChunk);
    m_Out.resize(kChunk);
    char* start = m_In.data() + kPutBackArea;
    // The get area starts empty right after the put-back area, and there is no put area until the
    // first write reaches overflow.
    setg(start, start, start);
    setp(nullptr, nullptr);
    return true;
}

bool FileBuffer::Close() {
    if (!IsOpen()) return false;
    // Pending output is flushed only while writing; m_WriteFailed also reports bytes lost in
    // earlier flushes. The descriptor is closed even when that fails.
    bool ok = (!m_Writing || Flush()) && !m_WriteFailed;
    if (::close(m_Fd) != 0) ok = false;
    m_Fd = -1;
    m_Writing = false;
    m_PendingCR = false;
    setg(nullptr, nullptr, nullptr);
    setp(nullptr, nullptr);
    return ok;
}

bool FileBuffer::Flush() {
    const char* p = pbase();
    const char* end = pptr();
    bool ok = true;
    while (p < end) {
        const ssize_t written = ::write(m_Fd, p, std::size_t(end - p));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // What could not be written is dropped (not written again later) and reported
            // when the file is closed.
            ok = false;
            m_WriteFailed = true;
            break;
        }
        p += written;
    }
    // The put area is reset to the whole buffer even after a failure, so bytes that were not
    // written are dropped.
    setp(m_Out.data(), m_Out.data() + m_Out.size());
    return ok;
}

std::int64_t FileBuffer::Position() const {
    // While writing, the position is the descriptor's offset plus the bytes still waiting in the
    // buffer.
    if (m_Writing) return std::int64_t(lseek(m_Fd, 0, SEEK_CUR)) + (pptr() - pbase());
    std::int64_t unread = egptr() - gptr();
    if (m_Text) {
        for (const char* p = gptr(); p < egptr(); ++p) unread += m_Dropped[p - m_In.data()];
    }
    // While reading, m_FileEnd counts raw bytes read, minus unread characters and the CRs dropped
    // before them, minus a held CR. Example: for "a\r\nb" read whole, the get area is "a\nb" with
    // a drop mark on '\n'; at '\n', 2 unread + 1 dropped gives 4 - 3 = 1, the byte offset of the
    // CR.
    return m_FileEnd - (m_PendingCR ? 1 : 0) - unread;
}

void FileBuffer::DropInput() {
    const std::int64_t at = Position();
    // The descriptor goes back to the next unread byte, so a write after reads lands there and not
    // after the read-ahead.
    lseek(m_Fd, off_t(at), SEEK_SET);
    m_FileEnd = at;
    m_PendingCR = false;
    char* start = m_In.data() + kPutBackArea;
    setg(start, start, start);
}

bool FileBuffer::Fill() {
    char* area = m_In.data();
    // The history before the refill is moved into the put-back area. In text mode the drop marks
    // of the kept characters move with them, from the index of the first kept character.
    const std::size_t keep = KeepHistory(area, eback(), egptr());
    if (m_Text) {
        const std::size_t from = std::size_t(egptr() - area) - keep;
        std::memmove(m_Dropped.data() + kPutBackArea - keep, m_Dropped.data() + from, keep);
    }
    char* start = area + kPutBackArea;
    char* dropped = m_Text ? m_Dropped.data() + kPutBackArea : nullptr;
    std::size_t n = 0;
    // Reading goes on until a character comes out, because a chunk that is a lone CR yields
    // nothing yet: the CR is held back.
    while (n == 0) {
        const ssize_t got = ::read(m_Fd, m_Raw.data(), m_Raw.size());
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // The end of the file (a read error reads as the end too): a CR held back stays.
            if (m_PendingCR) {
                m_PendingCR = false;
                // At the end of the file a held CR has no LF after it, so it is emitted as a lone
                // CR.
                start[n] = '\r';
                dropped[n++] = 0;
            }
            break;
        }
        // m_FileEnd counts every raw byte, dropped CRs included.
        m_FileEnd += got;
        if (!m_Text) {
            std::memcpy(start, m_Raw.data(), std::size_t(got));
            n = std::size_t(got);
            break;
        }
        for (ssize_t k = 0; k < got; ++k) {
            const char b = m_Raw[std::size_t(k)];
            if (m_PendingCR) {
                m_PendingCR = false;
                // A held CR followed by LF becomes that LF, marked as dropped. Any other byte
                // first emits the CR, then is handled on its own, so "\r\r\n" reads as "\r\n".
                if (b == '\n') {
                    start[n] = '\n';
                    dropped[n++] = 1;
                    continue;
                }
                start[n] = '\r';
                dropped[n++] = 0;
            }
            if (b == '\r') {
                m_PendingCR = true;
            } else {
                start[n] = b;
                dropped[n++] = 0;
            }
        }
    }
    // eback starts at the kept history, so those characters can be returned to the stream.
    setg(start - keep, start, start + n);
    return n > 0;
}

FileBuffer::int_type FileBuffer::underflow() {
    if (!IsOpen()) return traits_type::eof();
    if (m_Writing) {
        // Going from writing to reading flushes and drops the put area, so reading resumes at the
        // descriptor offset where the writes ended.
        const bool ok = Flush();
        m_Writing = false;
        setp(nullptr, nullptr);
        if (!ok) return traits_type::eof();
    }
    // The character is answered without advancing gptr.
    if (gptr() < egptr() || Fill()) return traits_type::to_int_type(*gptr());
    return traits_type::eof();
}

FileBuffer::int_type FileBuffer::overflow(int_type c) {
    if (!IsOpen()) return traits_type::eof();
    if (!m_Writing) {
        // The first write after reading moves the file back to the next unread character and
        // empties the get area.
        DropInput();
        m_Writing = true;
        setp(m_Out.data(), m_Out.data() + m_Out.size());
    } else if (pptr() == epptr() && !Flush()) {
        return traits_type::eof();
    }
    // overflow(eof) only prepares or flushes the put area; not_eof tells the caller that this
    // worked.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int FileBuffer::sync() {
    if (!IsOpen()) return -1;
    return !m_Writing || Flush() ? 0 : -1;
}

FileBuffer::pos_type FileBuffer::seekoff(off_type off, std::ios::seekdir dir, std::ios::openmode) {
    if (!IsOpen()) return pos_type(off_type(-1));
    // Pending output is flushed first, so the descriptor offset and Position agree before the
    // move.
    if (m_Writing && !Flush()) return pos_type(off_type(-1));
    std::int64_t base;
    if (dir == std::ios::beg) {
        base = 0;
    } else if (dir == std::ios::cur) {
        // A move from the current position starts at the logical byte position, which counts
        // dropped CRs and ignores read-ahead.
        base = Position();
    } else {
        base = lseek(m_Fd, 0, SEEK_END);
        if (base < 0) return pos_type(off_type(-1));
    }
    const std::int64_t target = base + off;
    // A target before the start of the file fails without moving.
    if (target < 0 || lseek(m_Fd, off_t(target), SEEK_SET) < 0) return pos_type(off_type(-1));
    m_FileEnd = target;
    m_PendingCR = false;
    m_Writing = false;
    setp(nullptr, nullptr);
    char* start = m_In.data() + kPutBackArea;
    // After a seek both areas are empty and the history is gone; the next read or write decides
    // the direction.
    setg(start, start, start);
    return pos_type(off_type(target));
}

FileBuffer::pos_type FileBuffer::seekpos(pos_type pos, std::ios::openmode which) {
    // A position is a byte offset from the start of the file.
    return seekoff(off_type(pos), std::ios::beg, which);
}

// One slot after the put-back area, because underflow takes a single character at a time.
PutBackBuffer::PutBackBuffer() : m_In(kPutBackArea + 1) {
    char* start = m_In.data() + kPutBackArea;
    setg(start, start, start);
}

void PutBackBuffer::SetSource(std::streambuf* source) {
    // Setting the same source again keeps the history; a new source drops it.
    if (source == m_Source) return;
    m_Source = source;
    char* start = m_In.data() + kPutBackArea;
    setg(start, start, start);
}

PutBackBuffer::int_type PutBackBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (m_Source == nullptr) return traits_type::eof();
    // sbumpc takes exactly one character, so the source is never read ahead of need.
    const int_type c = m_Source->sbumpc();
    if (traits_type::eq_int_type(c, traits_type::eof())) return c;
    char* area = m_In.data();
    const std::size_t keep = KeepHistory(area, eback(), egptr());
    char* start = area + kPutBackArea;
    *start = traits_type::to_char_type(c);
    // The new character sits after the kept history, so earlier characters stay returnable.
    setg(start - keep, start, start + 1);
    return c;
}

}  // namespace detail
