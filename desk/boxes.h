// Kvbase's message boxes shown as Qt boxes on the GUI thread, whichever thread asks.
#pragma once

#include "services/platform/box.h"

// Shows the box modally (a blocking queued call from other threads) and returns the answer.
int KvdeskShowBox(const KvBox& box);
// Installs KvdeskShowBox as Kvbase's box handler.
void KvdeskInstallBoxHandler();
