// The frame-grabber plug-in; its capture arrives with the plug-in's own work.
#include "services/exception.h"
