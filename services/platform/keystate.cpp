/*
 * Keeps one table of 256 key flags per thread, which GetKeyState reads and KvSetKeyDown,
 * KvReleaseAllKeys and the scoped KvKeysDown write.
 */
#include "services/platform/keystate.h"

#include <bitset>

namespace {

thread_local std::bitset<256> t_Down;

bool Valid(int key) {
    return key >= 0 && key < 256;
}

}  // namespace

std::int16_t GetKeyState(int key) {
    // -128 has the sign bit set, so callers testing for a negative result see the key as down.
    return Valid(key) && t_Down[static_cast<std::size_t>(key)] ? std::int16_t(-128) : 0;
}

void KvSetKeyDown(int key, bool down) {
    if (Valid(key)) t_Down[static_cast<std::size_t>(key)] = down;
}

void KvReleaseAllKeys() {
    t_Down.reset();
}

KvKeysDown::KvKeysDown(std::initializer_list<int> keys) {
    for (int key : keys) {
        // Only the first eight keys are held; later ones are never set down, so the destructor has
        // nothing of theirs to release.
        if (m_Count == 8) break;
        m_Keys[m_Count++] = key;
        KvSetKeyDown(key, true);
    }
}

KvKeysDown::~KvKeysDown() {
    for (int i = 0; i < m_Count; ++i) KvSetKeyDown(m_Keys[i], false);
}
