// Synthetic binary pictures of printed-circuit boards, for the board inspections' tests and
// benchmarks: copper true, substrate false.
//
// A board holds, drawn in this order: a few large rectangular copper pours (millions of pixels
// at 4096 x 4096); traces, straight or with one bend, a few pixels wide; rectangular pads, those
// that fall on a pour set in a clearance of substrate; and round fiducials, discs centred on
// whole pixels, each in a clearance ring so that it stays a region of its own. Everything comes
// from the seed, so a board is the same on every run.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/core/image.h"

namespace qel_test {

struct PcbBoard {
    int width = 4096, height = 4096;
    unsigned seed = 1;
    int pours = 3;  // each about 1/10 of the board's area
    int traces = 1500;
    int pads = 6000;
    int minPad = 6, maxPad = 28;  // pad sides in pixels
    int fiducials = 60;
    int fiducialRadius = 12;  // pixels within this distance of the centre are set
    int clearance = 6;        // substrate around pads on pours and around fiducials
};

struct PcbBoardPicture {
    QelImage<QelBool> image;                     // on (0, 0) .. (width - 1, height - 1)
    std::vector<QelBasePoint2D<int>> fiducials;  // the discs' centres, in drawing order; no two
                                                 // discs or clearances overlap
    int fiducialArea = 0;                        // pixels of one whole disc
};

namespace detail {

class BoardCanvas {
public:
    BoardCanvas(int w, int h) : m_W(w), m_H(h), m_Pixels(std::size_t(w) * h, 0) {}

    void Rect(int x0, int y0, int x1, int y1, unsigned char v) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0);
        x1 = std::min(x1, m_W - 1), y1 = std::min(y1, m_H - 1);
        if (x0 > x1) return;  // wholly left or right of the board
        for (int y = y0; y <= y1; ++y)
            std::fill(m_Pixels.begin() + std::ptrdiff_t(y) * m_W + x0,
                      m_Pixels.begin() + std::ptrdiff_t(y) * m_W + x1 + 1, v);
    }
    // The pixels whose squared distance from (cx, cy) is at most r * r; returns how many.
    int Disc(int cx, int cy, int r, unsigned char v) {
        int n = 0;
        for (int y = std::max(cy - r, 0); y <= std::min(cy + r, m_H - 1); ++y)
            for (int x = std::max(cx - r, 0); x <= std::min(cx + r, m_W - 1); ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r)
                    m_Pixels[std::size_t(y) * m_W + x] = v, ++n;
        return n;
    }
    QelImage<QelBool> Image() const {
        return QelImage<QelBool>(QelRect{0, 0, 0, 0, m_W - 1, m_H - 1, 0, 0}, 1,
                                 reinterpret_cast<const QelBool*>(m_Pixels.data()));
    }

private:
    int m_W, m_H;
    std::vector<unsigned char> m_Pixels;
};

}  // namespace detail

inline PcbBoardPicture DrawPcbBoard(const PcbBoard& b) {
    std::mt19937 gen(b.seed);
    const auto uniform = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(gen);
    };
    detail::BoardCanvas canvas(b.width, b.height);

    struct Box {
        int x0, y0, x1, y1;
    };
    std::vector<Box> pours;
    for (int i = 0; i < b.pours; ++i) {
        const int w = uniform(b.width / 4, b.width / 2);
        const int h = std::max(1, static_cast<int>(std::int64_t(b.width) * b.height / 10 / w));
        const int x0 = uniform(0, std::max(0, b.width - w)),
                  y0 = uniform(0, std::max(0, b.height - h));
        pours.push_back({x0, y0, x0 + w - 1, y0 + h - 1});
        canvas.Rect(x0, y0, x0 + w - 1, y0 + h - 1, 1);
    }
    for (int i = 0; i < b.traces; ++i) {
        const int x = uniform(0, b.width - 1), y = uniform(0, b.height - 1);
        const int half = uniform(1, 3), lx = uniform(-300, 300), ly = uniform(-300, 300);
        canvas.Rect(std::min(x, x + lx), y - half, std::max(x, x + lx), y + half, 1);
        if (i % 2)
            canvas.Rect(x + lx - half, std::min(y, y + ly), x + lx + half, std::max(y, y + ly), 1);
    }
    const auto onPour = [&](int x, int y) {
        return std::any_of(pours.begin(), pours.end(), [&](const Box& p) {
            return x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1;
        });
    };
    for (int i = 0; i < b.pads; ++i) {
        const int w = uniform(b.minPad, b.maxPad), h = uniform(b.minPad, b.maxPad);
        const int x = uniform(0, b.width - 1), y = uniform(0, b.height - 1);
        if (onPour(x, y))
            canvas.Rect(x - b.clearance, y - b.clearance, x + w - 1 + b.clearance,
                        y + h - 1 + b.clearance, 0);
        canvas.Rect(x, y, x + w - 1, y + h - 1, 1);
    }
    PcbBoardPicture picture;
    const int margin = b.fiducialRadius + b.clearance;
    for (int i = 0, tries = 0; i < b.fiducials && tries < 100 * b.fiducials; ++tries) {
        const int x = uniform(margin, b.width - 1 - margin);
        const int y = uniform(margin, b.height - 1 - margin);
        // Apart from the fiducials drawn already, so that none cuts another.
        if (std::any_of(picture.fiducials.begin(), picture.fiducials.end(), [&](const auto& f) {
                return std::abs(f.x - x) <= 2 * margin && std::abs(f.y - y) <= 2 * margin;
            }))
            continue;
        ++i;
        canvas.Disc(x, y, margin, 0);
        picture.fiducialArea = canvas.Disc(x, y, b.fiducialRadius, 1);
        picture.fiducials.push_back({x, y});
    }
    picture.image = canvas.Image();
    return picture;
}

}  // namespace qel_test
