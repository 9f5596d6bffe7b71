// Qt's input in the platform's terms: virtual-key codes for Qt keys, the MK_* flags of a mouse
// message, and the key state (services/platform/keystate.h) kept up to date from events.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>

#include "services/platform/gdi.h"
#include "services/platform/keystate.h"

// The virtual-key code of a key event (keypad keys as VK_NUMPAD0.., VK_ADD, VK_SUBTRACT...),
// 0 for keys the platform has no code for.
int KvVirtualKey(const QKeyEvent& event);

// The key-message flags of a key event: bit 13 (0x2000) while Alt is down, bit 14 (0x4000) on
// an auto-repeated press.
unsigned KvKeyFlags(const QKeyEvent& event);

// The MK_* flags of a mouse event: the buttons down (after the event), Shift and Ctrl.
unsigned KvMouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

// Brings Shift, Ctrl and Alt of this thread's key state in line with the modifiers an event
// carries (a window misses the modifier keys pressed while another had the focus).
void KvSyncModifierKeys(Qt::KeyboardModifiers modifiers);

// The key state after a key event: the key down on a press, up on a release that is not an
// auto-repeat's, and the modifiers synchronised.
void KvTrackKeyEvent(const QKeyEvent& event);
