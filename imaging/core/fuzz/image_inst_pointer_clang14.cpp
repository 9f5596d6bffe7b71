// clang 14 instantiates the constrained members of an explicitly instantiated class as well,
// which the pointer image cannot compile. The fuzz build (clang only) takes this file in place
// of image_inst_pointer.cpp: the same members, instantiated one by one.
#include "imaging/core/image_impl.h"

template QelImage<QelPointer>::QelImage();
template QelImage<QelPointer>::QelImage(const QelRoDRef&, int, QelPointer);
template QelImage<QelPointer>::QelImage(const QelRoDRef&, const QelRect&, int, QelPointer);
template QelImage<QelPointer>::QelImage(const QelRoDRef&, int, const QelPointer*);
template QelImage<QelPointer>::QelImage(const QelRoDRef&, const QelRect&, int, const QelPointer*);
template QelImage<QelPointer>::QelImage(const QelRoDRef&, const QelRaster&);
template QelImage<QelPointer>::QelImage(const QelRect&, int, const QelPointer*);
template QelImage<QelPointer>::QelImage(const QelRect&, int, QelPointer);
template void QelImage<QelPointer>::Clean();
template void QelImage<QelPointer>::SetPixels(QelPointer);
template QelImage<QelPointer> QelCopy<QelPointer>(const QelImage<QelPointer>&);
