// Keys held down, as the platform's GetKeyState reports them to the display-book elements (Ctrl
// resizes instead of moving, the space bar pans instead of painting).
//
// Each thread has its own table, as each window thread has its own key state: the GUI sets keys
// down and up from its key events on the thread that owns the window, tests set them directly.
#pragma once

#include <cstdint>
#include <initializer_list>

// Virtual-key codes.
constexpr int VK_BACK = 0x08;
constexpr int VK_TAB = 0x09;
constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_MENU = 0x12;
constexpr int VK_ESCAPE = 0x1B;
constexpr int VK_SPACE = 0x20;
constexpr int VK_PRIOR = 0x21;
constexpr int VK_NEXT = 0x22;
constexpr int VK_END = 0x23;
constexpr int VK_HOME = 0x24;
constexpr int VK_LEFT = 0x25;
constexpr int VK_UP = 0x26;
constexpr int VK_RIGHT = 0x27;
constexpr int VK_DOWN = 0x28;
constexpr int VK_DELETE = 0x2E;
constexpr int VK_ADD = 0x6B;
constexpr int VK_SUBTRACT = 0x6D;
constexpr int VK_OEM_PLUS = 0xBB;
constexpr int VK_OEM_MINUS = 0xBD;

// Negative while the key is down on this thread, else 0. Codes outside 0..255 are never down.
std::int16_t GetKeyState(int key);

// Records the key going down or up on this thread.
void KvSetKeyDown(int key, bool down);
// Releases every key of this thread (a window losing the focus misses the key-up events).
void KvReleaseAllKeys();

// Holds keys down for a scope and releases them after (tests, synthetic input).
class KvKeysDown {
public:
    KvKeysDown(std::initializer_list<int> keys);
    ~KvKeysDown();
    KvKeysDown(const KvKeysDown&) = delete;
    KvKeysDown& operator=(const KvKeysDown&) = delete;

private:
    int m_Keys[8];
    int m_Count = 0;
};
