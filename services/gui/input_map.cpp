/*
 * Translates Qt key and mouse input into the platform's virtual-key codes and message flags, and
 * keeps this thread's key state current. KvVirtualKey checks keypad keys first, then the fixed
 * table, then the digit, letter and function-key ranges. KvTrackKeyEvent uses it to mark a key
 * down or up, and for any key other than a modifier it first realigns Shift, Ctrl and Alt through
 * KvSyncModifierKeys.
 */
#include "services/gui/input_map.h"

namespace {

// VK_NUMPAD0 and VK_F1 start contiguous runs that the range arithmetic below indexes into: keypad
// 3 gives VK_NUMPAD0 + 3, and F5 gives VK_F1 + 4.
constexpr int VK_INSERT = 0x2D;
constexpr int VK_NUMPAD0 = 0x60;
constexpr int VK_MULTIPLY = 0x6A;
constexpr int VK_DECIMAL = 0x6E;
constexpr int VK_DIVIDE = 0x6F;
constexpr int VK_F1 = 0x70;

// The tables are scanned in order, and the first pair whose Qt key matches supplies the code.
struct KeyPair {
    int qt;
    int vk;
};

// Keys whose code does not follow from their character.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK},
    {Qt::Key_Tab, VK_TAB},
    {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},
    {Qt::Key_Enter, VK_RETURN},
    {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL},
    {Qt::Key_Alt, VK_MENU},
    {Qt::Key_AltGr, VK_MENU},
    {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},
    {Qt::Key_PageUp, VK_PRIOR},
    {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},
    {Qt::Key_Home, VK_HOME},
    {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},
    {Qt::Key_Right, VK_RIGHT},
    {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},
    {Qt::Key_Delete, VK_DELETE},
    {Qt::Key_Plus, VK_OEM_PLUS},
    {Qt::Key_Equal, VK_OEM_PLUS},
    {Qt::Key_Minus, VK_OEM_MINUS},
    {Qt::Key_Underscore, VK_OEM_MINUS},
};

// The keypad's operators.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Plus, VK_ADD},     {Qt::Key_Minus, VK_SUBTRACT}, {Qt::Key_Asterisk, VK_MULTIPLY},
    {Qt::Key_Slash, VK_DIVIDE}, {Qt::Key_Period, VK_DECIMAL}, {Qt::Key_Comma, VK_DECIMAL},
};

}  // namespace

int KvVirtualKey(const QKeyEvent& event) {
    const int key = event.key();
    // The keypad is tried first because kKeys also maps Qt::Key_Plus and Key_Minus. Without this
    // order, keypad '+' would come out as VK_OEM_PLUS instead of VK_ADD.
    if (event.modifiers() & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VK_NUMPAD0 + (key - Qt::Key_0);
        for (const KeyPair& k : kKeypad)
            if (k.qt == key) return k.vk;
    }
    for (const KeyPair& k : kKeys)
        if (k.qt == key) return k.vk;
    // Digits and letters map to their uppercase ASCII character, so Qt::Key_C gives 'A' + 2 = 'C'.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VK_F1 + (key - Qt::Key_F1);
    // A result of 0 tells KvTrackKeyEvent to leave the key state untouched.
    return 0;
}

unsigned KvKeyFlags(const QKeyEvent& event) {
    unsigned flags = 0;
    if (event.modifiers() & Qt::AltModifier) flags |= 0x2000;
    if (event.isAutoRepeat()) flags |= 0x4000;
    return flags;
}

unsigned KvMouseFlags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    unsigned flags = 0;
    if (buttons & Qt::LeftButton) flags |= MK_LBUTTON;
    if (buttons & Qt::RightButton) flags |= MK_RBUTTON;
    if (buttons & Qt::MiddleButton) flags |= MK_MBUTTON;
    if (modifiers & Qt::ShiftModifier) flags |= MK_SHIFT;
    if (modifiers & Qt::ControlModifier) flags |= MK_CONTROL;
    return flags;
}

void KvSyncModifierKeys(Qt::KeyboardModifiers modifiers) {
    KvSetKeyDown(VK_SHIFT, (modifiers & Qt::ShiftModifier) != 0);
    KvSetKeyDown(VK_CONTROL, (modifiers & Qt::ControlModifier) != 0);
    KvSetKeyDown(VK_MENU, (modifiers & Qt::AltModifier) != 0);
}

void KvTrackKeyEvent(const QKeyEvent& event) {
    const int vk = KvVirtualKey(event);
    const bool press = event.type() == QEvent::KeyPress;
    // A modifier's own event carries the modifiers as they were before it.
    if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU) KvSyncModifierKeys(event.modifiers());
    // The releases of auto-repeats are skipped, so a held key stays down between its repeated
    // presses. A repeated press simply marks it down again.
    if (vk != 0 && (press || !event.isAutoRepeat())) KvSetKeyDown(vk, press);
}
