// The script runtime; the abstract machine and its engine live beside this file.
#include "services/exception.h"
