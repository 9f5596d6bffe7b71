// Graph-growing reflection segmentations: each member cuts the image into watershed regions
// around seeds, builds the region graph over them and merges neighbouring regions greedily
// until its stopping rule holds; the result numbers every pixel with its merged region.
//
// One pipeline serves every member (graph_growing.cpp holds their table):
//  1. channel check: grey members one channel ("QelReflectionsRegionGrowing don't accept
//     multichannel images"), Color15 three ("QelReflectionsRegionGrowingColor only allows color
//     images"), Color26 three ("QelReflectionsRegionGrowingColor don't accept monochrome
//     images"); colour members then take gradient and seeds from Y = `QelColorToBW`;
//  2. gradient G of the image (or Y) with the 3 x 3 box: box (`QelMorphGradientRect`), outer
//     (`QelDilate` minus the image) or Sobel magnitude stretched to bytes;
//  3. seeds under `QelCon8`: regional minima of G, maxima of the image, or both ORed;
//  4. markers `QelRegionLabel` (seeds, `QelCon8`) from 1, watershed W = `QelWshRegions` (G,
//     markers, `QelCon8`), which lies on G's region (one pixel in from each side in x and y);
//  5. the graph over (image, W): grey, or colour over the image as doubles;
//  6. the member's merge loop (graph_growing_loops.h), every merge keeping the edge's first
//     region;
//  7. relabelling: the k-th region of the graph's region list gives k to every pixel of its
//     labels; pixels of no region (none, since every label of W has one) read 0.
//
// Research code: some members write progress and scores to the standard output stream and open
// image and display-book windows ("Grad", "Edges", "Regions Diff", "Regions Init min Diff",
// "Regions Init Diff", "Regions GRad" and the "Grafica" plot of the merge scores), detached at
// once; without a display server nothing is shown and the result is the same. Errors of the
// operators called pass unchanged; everything built is released on the way out.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelReflectionsGraphGrowing1(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing2(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing3(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing4(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing5(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing6(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing7(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing8(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing9(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing10(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing11(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing12(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing13(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing14(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowingColor15(const QelImage<QelByte>& image);
// The same operation as `QelReflectionsGraphGrowing13`.
QelImage<QelLong> QelReflectionsGraphGrowing16(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing17(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing18(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing19(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing20(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing21(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing22(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing23(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing24(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing25(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowingColor26(const QelImage<QelByte>& image);
QelImage<QelLong> QelReflectionsGraphGrowing27(const QelImage<QelByte>& image);
