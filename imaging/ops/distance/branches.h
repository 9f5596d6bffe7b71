// Two measures of the shape of the true pixels of a two-dimensional, one-channel bool image.
//
// `QelBranchs`: around every true pixel a ball is grown along 8-neighbour paths inside the
// shape (steps 1 and sqrt 2) up to the pixel's Euclidean distance to the background plus one;
// the result is the number of connected pieces of the ball's boundary, i.e. the branches that
// leave the pixel: 0 for a ball that swallows its whole piece, 1 at a limb's end, 2 inside a
// limb, 3 or more at a junction. 0 at false pixels.
//
// `QelEuclideanMaximalBalls`: the true pixels that are the deepest among all pixels sharing
// their nearest background pixel (the centres of maximal balls), on the Euclidean vector map of
// the skeletons. It writes "Calcular las distancias máximas asociadas a la frontera" and
// "Eliminar pixeles no maximales" on standard output, and shows the count image (at each true
// pixel, the neighbours through which its distance is reached exactly) in a window "CNTS".
//
// Refusals, before anything is made: "<name>: it only allows bidimensional images" (more than
// one plane or frame), "<name>: it don't allow multichannel images"; `QelBranchs` also refuses
// a region that is not a box (the distance map's message). Both run on the calling thread.
#pragma once

#include "imaging/core/image.h"

QelImage<QelLong> QelBranchs(const QelImage<QelBool>& in);
QelImage<QelBool> QelEuclideanMaximalBalls(const QelImage<QelBool>& in);
