// The lists of display-book elements, instantiated once here and exported from Kvbase.
#include "services/kvgraphbook.h"
#include "services/kvlist.h"

template class KvRefList<KvGraphElement>;
template class KvList<KvGraphElement>;
