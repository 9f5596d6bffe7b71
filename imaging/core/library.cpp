// The image library; the image model and its operators live in core/ and ops/<family>/.
#include "services/exception.h"
