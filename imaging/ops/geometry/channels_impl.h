// The operations of channels.h; only channels_inst.cpp includes this file.
#pragma once

#include <cstddef>
#include <cstring>
#include <iostream>

#include "imaging/core/convert.h"
#include "imaging/core/sweep.h"
#include "imaging/core/task_pattern.h"
#include "imaging/ops/drawing/line_walk.h"
#include "imaging/ops/geometry/channels.h"
#include "services/kernel/exception.h"

template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(int n, const QelImage<T>* const* images) {
    if (images == nullptr)
        throw KvException("AppendChannels: A NULL pointer to an array of images are not allowed");
    if (images[0] == nullptr || n < 1)
        throw KvException("AppendChannels: An array of zero images are not allowed");
    // The first image's region seeds the intersection, and the loop intersects it with every
    // image, the first included.
    QelRoDRef region = images[0]->GetRoD();
    int channels = 0;
    // Every entry is checked for null before the result is built. Channels are summed over all n
    // images, including those with none.
    for (int i = 0; i < n; ++i) {
        if (images[i] == nullptr)
            throw KvException("AppendChannels: A NULL pointer to an image is not allowed");
        channels += images[i]->GetCSz();
        region = QelRoDIntersection(region, images[i]->GetRoD());
    }
    // Pixels start undefined, since the copies below write them.
    QelImage<T> result(region, channels, QelUndefinedPixels<T>());
    using P = QelStoredPixel<T>;
    int offset = 0;
    for (int i = 0; i < n; ++i) {
        const QelImage<T>& image = *images[i];
        // An image without channels, or an empty region, copies nothing, but the offset still
        // advances.
        if (image.GetCSz() > 0 && !region.EmptyP()) {
            // Led by the input: its channels go to the result's channels from offset on.
            const QelImage<T> to = result.Channel(offset);
            // The sweep hands out runs of the region in the input's raster, with the matching
            // place in the result's. Each run is copied byte for byte as stored pixels, its length
            // taken from the input's run.
            for (QelGenericSweep2 s(region, image.GetRaster(), to.GetRaster()); s.GetStart1();
                 s.Next())
                std::memcpy(s.GetStart2(), s.GetStart1(),
                            static_cast<std::size_t>(QelRunPixels<P>(s.GetStart1(), s.GetEnd1())) *
                                sizeof(P));
        }
        // Image i's channels follow all earlier ones: counts 3, 1, 2 put the second image at
        // channel 3 and the third at 4.
        offset += image.GetCSz();
    }
    return result;
}

template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(const QelImage<T>& a, const QelImage<T>& b) {
    const QelImage<T>* images[] = {&a, &b};
    return QelAppendChannels(2, images);
}

template <QelPixelOf<QelAppendChannelsPixels> T>
QelImage<T> QelAppendChannels(const QelImage<T>& a, const QelImage<T>& b, const QelImage<T>& c) {
    const QelImage<T>* images[] = {&a, &b, &c};
    return QelAppendChannels(3, images);
}

template <QelPixelOf<QelReadLinePixels> T>
QelImage<T> QelReadLine(QelImage<T> image, int x0, int y0, int x1, int y1, int z, int channel) {
    const QelRaster& storage = image.GetRaster();
    const auto outside = [](int v, int size) { return v < 0 || v >= size; };
    // These points are checked against the storage, not the region, and only warned about.
    // GetPixel below throws for points outside the region.
    if (outside(x0, storage.GetXSz()) || outside(x1, storage.GetXSz()) ||
        outside(y0, storage.GetYSz()) || outside(y1, storage.GetYSz()) ||
        outside(z, storage.GetZSz()))
        std::cout << "Coordenadas fuera de la imagen" << std::endl;
    // From (0, 0) to (4, 2) this gives 5 pixels.
    const int length = static_cast<int>(detail::PlanLine(x0, y0, x1, y1).steps);
    QelImage<T> row(QelRect{0, 0, 0, 0, length, 0, 0, 0}, 1, QelUndefinedPixels<T>());
    int k = 0;
    detail::WalkLine(x0, y0, x1, y1, [&](int x, int y) {
        row(k++, 0, 0, 0, 0) = image.GetPixel(x, y, z, 0, channel);
    });
    return row;
}
