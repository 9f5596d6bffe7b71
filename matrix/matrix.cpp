// The matrix library; its classes arrive with the linear-algebra work.
#include "services/exception.h"
