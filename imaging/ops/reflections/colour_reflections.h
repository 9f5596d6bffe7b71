// Seeded reflections on colour images: seeds are sorted, and each seed that no earlier region
// took grows in order of colour distance to its seed colour (pixels farther than a limit are
// never accepted); after every accepted pixel the frontier's statistics are recorded, and the
// growth keeps its prefix up to the step where min(mean frontier gradient, nearest frontier
// distance) is first largest. Kept regions get labels 1, 2, ... in seed order; out receives one
// column per kept region with its feature record (21 rows: label, area, seed R G B, region means
// of R G B and saturation, deviation of the region's colour distances, frontier size, mean,
// deviation and least of the frontier distances, mean, deviation, least and largest frontier
// gradient, and the own seed's length minus the mean, largest and least of the touching
// regions' seed lengths).
//
//   QelSeedReflections14   seeds: local maxima (8-connected) of the grey image (R + G + B) / 3
//                          at least seedThreshold, brightest R + G + B first; the limit and the
//                          frontier bound are trunc(|seed colour| x limitRatio); a growth whose
//                          mean frontier gradient at its cut is not positive is rejected: its
//                          kept pixels hold 1000000 in the result and it uses no label
//
// Result: a label image on img's region whose raster keeps a one-pixel frame holding -1; 0 is
// background. img must have three channels (R, G, B). debugLabel: 0 nothing; L > 0 the region
// labelled L prints a "VER Label " line and shows its curves ("Grafica1") and pictures
// ("VERLABEL"); -M does so for labels 1 .. M, each followed by an "Etiqueta %d" box. Runs on the
// calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelSeedReflections14(const QelImage<QelByte>& img, QelImage<QelReal>& out,
                                       int maxSize, QelByte seedThreshold, double limitRatio,
                                       QelLong debugLabel);
