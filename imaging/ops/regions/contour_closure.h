// Closing broken edge maps. `QelEdgeEndPoints` finds the ends of thin edge lines: edge pixels
// around which the edge pixels form exactly one run. `QelContourClosure` grows labelled seeds
// (typically the labelled end points of open edges) all at once along paths of least
// accumulated cost; each time the growth of one label meets another label it draws the path
// joining them and retires both, so seeds are joined in pairs, in the order their fronts meet.
#pragma once

#include "imaging/core/image.h"

// Labels > 0 are seeds, 0 free pixels, negative labels obstacles; entering a pixel costs its
// value in the cost image. The result is one channel on the intersection of the two regions,
// true on the joining paths. Prints its progress on the standard output: "<<QelContourClosure",
// "Inicializar", "Crecimiento", "Cerrar camino con etiqueta L:M" at each joining (flushed) and
// ">>QelContourClosure". Refuses, after the first line, a connectivity with more than one
// channel or whose region lacks the origin ("QelContourClosure: Dimensions of the connectivity
// image are not allowed"), then a label or cost image of several channels ("QelContourClosure:
// It only allows monochannel images").
QelImage<QelBool> QelContourClosure(const QelImage<QelLong>& labels, const QelImage<QelReal>& cost,
                                    const QelImage<QelBool>& connectivity);

// True at the edge pixels around which, walking the connectivity's surround path once, the edge
// pixels form one run (exactly two changes); on the edges' region with their channels. The
// image outside the region counts as no edge. Refusals are the frame's ("QelAddFrame: ...") and
// the surround path's ("SurroundPath: path start not found").
QelImage<QelBool> QelEdgeEndPoints(const QelImage<QelBool>& edges,
                                   const QelImage<QelBool>& connectivity);
