// The lists of display-book elements, instantiated once here and exported from Kvbase.
#include "services/book/kvgraphbook.h"
#include "services/kernel/kvlist.h"

template class KvRefList<KvGraphElement>;
template class KvList<KvGraphElement>;
