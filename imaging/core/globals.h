// The library's constant images, built when the library loads and never modified: masks and
// weights over the 3 x 3 box (-1,-1,0,0)-(1,1,0,0), one channel each.
#pragma once

#include "imaging/core/image.h"

// The L1 distances to the centre's neighbours (1 everywhere, 0 at the centre); for scripts.
extern const QelImage<QelLong> QelDistL1;
// The 8- and 4-connected neighbourhoods, centre excluded.
extern const QelImage<QelBool> QelCon8;
extern const QelImage<QelBool> QelCon4;
// Chamfer step costs: 16 axial, 22 diagonal, 0 at the centre.
extern const QelImage<QelLong> QelChamferWeights;
// The thinning masks in the order thinning applies them: 1 and 2 mark two neighbour sets, 0 is
// ignored.
extern const QelImage<QelByte> QelThinningMasks[8];

// The library's application object, made when the library loads. It holds nothing of the
// library's: the constant images above are objects of their own.
class CQelkApp {
public:
    CQelkApp() { InitInstance(); }
    virtual ~CQelkApp() = default;
    CQelkApp(const CQelkApp&) = delete;
    CQelkApp& operator=(const CQelkApp&) = delete;
    virtual bool InitInstance() { return true; }
};
