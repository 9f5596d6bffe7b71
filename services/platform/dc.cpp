#include "services/platform/dc.h"

KvBitmap::~KvBitmap() = default;
KvDC::~KvDC() = default;
