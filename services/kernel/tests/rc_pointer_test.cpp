/*
 * Checks that KvRCPointer keeps its reference count in the first field of the record, as a 32-bit
 * integer. Records come from KvMAlloc through placement new, so a memory counter back at its start
 * shows that the last holder freed them.
 */
#include "services/kernel/rc_pointer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <utility>

#include "services/kernel/memory.h"

namespace {

struct Counted {
    std::int32_t count = 0;
    int value = 0;
};

Counted* NewCounted() {
    return new (KvMAlloc(sizeof(Counted))) Counted();
}

// Trace: a makes 1, copying into b makes 2, assigning to c makes 3. The move hands c's share to d
// and leaves c empty. Leaving the scope drops b and d, back to 1.
TEST(KvRCPointer, CopiesRaiseAndDestructionsLowerTheFirstField) {
    const std::size_t before = KvGetMemSz();
    {
        Counted* record = NewCounted();
        KvRCPointer<Counted> a(record);
        EXPECT_EQ(record->count, 1);
        {
            KvRCPointer<Counted> b = a;
            KvRCPointer<Counted> c;
            c = b;
            EXPECT_EQ(record->count, 3);
            c = c;  // self-assignment keeps the record
            EXPECT_EQ(record->count, 3);
            KvRCPointer<Counted> d = std::move(c);
            EXPECT_FALSE(c);
            EXPECT_EQ(record->count, 3);
        }
        EXPECT_EQ(record->count, 1);
        // Reassigning drops the old record: the last holder frees it.
        a = KvRCPointer<Counted>(NewCounted());
        EXPECT_EQ(a->count, 1);
    }
    // Both records were released through the counted allocator, so the count is back where it
    // began.
    EXPECT_EQ(KvGetMemSz(), before);
}

}  // namespace
