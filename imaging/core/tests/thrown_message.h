// The helper lives with the services tests now; this name stays for the tests that use it.
#pragma once

#include "services/tests/thrown_message.h"
