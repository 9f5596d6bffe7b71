#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/kernel/exception.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"
#include "services/platform/box.h"
#include "services/testing/thrown_message.h"

extern "C" {
// Found by ".KvRegistryTestProgramData": the test program exports its own symbols.
int KvRegistryTestProgramData = 11;
}

namespace {

int registeredTarget = 0;
KvValue registeredEntry("KvRegistryTestRegistered", &registeredTarget);

char* Name(const std::string& text) {
    static thread_local std::string buffer;
    buffer = text;
    return buffer.data();
}

std::uint32_t Word(const unsigned char* at) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// Slots live in the low arena, like the script machine's code and cells.
class LowBlock {
public:
    explicit LowBlock(std::size_t size) : m_Block(static_cast<unsigned char*>(KvLowMAlloc(size))) {
        std::memset(m_Block, 0xCC, size);
    }
    ~LowBlock() { KvFree(m_Block); }
    unsigned char* operator+(std::size_t offset) const { return m_Block + offset; }
    unsigned char operator[](std::size_t offset) const { return m_Block[offset]; }

private:
    unsigned char* m_Block;
};

TEST(KvValue, RegistrationsAndTheLibrarysOwnEntry) {
    EXPECT_EQ(KvGetValue(Name("KvRegistryTestRegistered")), &registeredTarget);
    EXPECT_EQ(KvGetValue(Name("KvExistValue")), reinterpret_cast<void*>(&KvExistValue));
    EXPECT_EQ(KvExistValue(Name("KvExistValue")), 1);
    EXPECT_STREQ(KvGetValueName(&registeredTarget), "KvRegistryTestRegistered");

    EXPECT_EQ(ThrownMessage([] { KvValue again("KvRegistryTestRegistered", nullptr); }),
              "Kv value \"KvRegistryTestRegistered\" duplicated");
    EXPECT_EQ(ThrownMessage([] {
                  char* copy = new char[sizeof "KvRegistryTestRegistered"];
                  std::strcpy(copy, "KvRegistryTestRegistered");
                  KvValue again(copy);
              }),
              "Kv value \"KvRegistryTestRegistered\" duplicated");

    // Lookups are byte for byte.
    EXPECT_EQ(KvExistValue(Name("kvregistrytestregistered")), 0);
}

TEST(KvValue, ErrorsOfUnknownAndUndefinedNames) {
    try {
        KvGetValue(Name("KvRegistryTestNobody"));
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound& e) {
        EXPECT_STREQ(e.what(), "Kv value \"KvRegistryTestNobody\" not found");
    }
    EXPECT_EQ(KvExistValue(Name("KvRegistryTestNobody")), 0);

    // Change of an unknown name fails and leaves a forward entry behind.
    EXPECT_EQ(ThrownMessage([] { KvValueChange(Name("KvRegistryTestUnbound"), nullptr); }),
              "Kv value \"KvRegistryTestUnbound\" unbound");
    EXPECT_EQ(ThrownMessage([] { KvGetValue(Name("KvRegistryTestUnbound")); }),
              "Kv value \"KvRegistryTestUnbound\" has not a value");
    EXPECT_EQ(ThrownMessage([] { KvValue::Ok(); }),
              "Kv value \"KvRegistryTestUnbound\" has not a value");

    int target = 0;
    KvValueSet(Name("KvRegistryTestUnbound"), &target);
    EXPECT_EQ(ThrownMessage([] { KvValueSet(Name("KvRegistryTestUnbound"), nullptr); }),
              "Kv value \"KvRegistryTestUnbound\" duplicated");
    KvValueChange(Name("KvRegistryTestUnbound"), &registeredTarget);
    EXPECT_EQ(KvGetValue(Name("KvRegistryTestUnbound")), &registeredTarget);

    try {
        KvGetValueName(reinterpret_cast<void*>(0xfeedbeef));
        ADD_FAILURE() << "no exception";
    } catch (const KvExcepNotFound& e) {
        EXPECT_STREQ(e.what(), "Kv value with value feedbeef not found");
    }
}

TEST(KvValue, PendingSlotsArePatchedWhenTheValueIsDefined) {
    LowBlock code(64);
    ASSERT_TRUE(KvLowArenaP(code + 0));
    KvValueRef(Name("KvRegistryTestPending"), code + 0);
    KvValueRelRef(Name("KvRegistryTestPending"), code + 5);  // code slots need not be aligned
    KvValueRef(Name("KvRegistryTestPending"), code + 12);
    EXPECT_EQ(Word(code + 0), 0xCCCCCCCCu);
    EXPECT_EQ(KvExistValue(Name("KvRegistryTestPending")), 0);

    unsigned char* target = code + 40;
    KvValueSet(Name("KvRegistryTestPending"), target);
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target));
    EXPECT_EQ(Word(code + 0), address);
    EXPECT_EQ(Word(code + 12), address);
    EXPECT_EQ(Word(code + 5), 40u - (5u + 4u));  // from the end of the slot's four bytes
    EXPECT_EQ(code[4], 0xCC);
    EXPECT_EQ(code[9], 0xCC);

    // Once defined, references are filled at once; a backward displacement is negative.
    KvValueRelRef(Name("KvRegistryTestPending"), code + 50);
    EXPECT_EQ(static_cast<std::int32_t>(Word(code + 50)), 40 - (50 + 4));
    KvValueRef(Name("KvRegistryTestPending"), code + 20);
    EXPECT_EQ(Word(code + 20), address);

    // A change leaves filled slots as they are.
    KvValueChange(Name("KvRegistryTestPending"), code + 60);
    EXPECT_EQ(Word(code + 0), address);
    EXPECT_EQ(KvGetValue(Name("KvRegistryTestPending")), code + 60);
}

TEST(KvValue, ValuesOutOfReachOfA32BitSlotAreRefused) {
    LowBlock code(16);
    void* const high = reinterpret_cast<void*>(std::uintptr_t{0x7f0012345678});
    KvValueRef(Name("KvRegistryTestFar"), code + 0);
    EXPECT_EQ(ThrownMessage([] {
                  KvValueSet(Name("KvRegistryTestFar"),
                             reinterpret_cast<void*>(std::uintptr_t{0x7f0012345678}));
              }),
              "Kv value \"KvRegistryTestFar\" out of reach of a 32-bit slot");
    // Nothing was written and the name stays undefined with its slot waiting.
    EXPECT_EQ(Word(code + 0), 0xCCCCCCCCu);
    EXPECT_EQ(KvExistValue(Name("KvRegistryTestFar")), 0);
    KvValueSet(Name("KvRegistryTestFar"), code + 8);
    EXPECT_EQ(Word(code + 0),
              static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code + 8)));

    KvValueSet(Name("KvRegistryTestHigh"), high);
    EXPECT_EQ(KvGetValue(Name("KvRegistryTestHigh")), high);  // fine without slots
    EXPECT_THROW(KvValueRelRef(Name("KvRegistryTestHigh"), code + 4), KvException);
    EXPECT_EQ(Word(code + 4), 0xCCCCCCCCu);
}

TEST(KvValue, ModuleSymbolsLoadTheModule) {
    KvRecordingBoxHandler boxes;

    void* answer = KvGetValue(Name("KvTestModule.KvTestModuleAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(reinterpret_cast<int (*)()>(answer)(), 42);
    // Loading ran the module's initialisers, which registered a value of their own.
    EXPECT_EQ(KvExistValue(Name("KvTestModuleRegistered")), 1);
    // The entry is in the list now: the newest one with that value carries the whole name.
    EXPECT_STREQ(KvGetValueName(answer), "KvTestModule.KvTestModuleAnswer");
    EXPECT_EQ(KvGetValue(Name("KvTestModule.KvTestModuleAnswer")), answer);

    // "X.dll" names the same file, and variables are found as well.
    EXPECT_EQ(*static_cast<int*>(KvGetValue(Name("KvTestModule.dll.KvTestModuleData"))), 7);
    // Everything before the last point names the module.
    void* dotted = KvGetValue(Name("KvTest.Dotted.KvTestModuleAnswer"));
    EXPECT_NE(dotted, answer);
    EXPECT_EQ(reinterpret_cast<int (*)()>(dotted)(), 42);
    // An empty module part is the program itself.
    EXPECT_EQ(KvGetValue(Name(".KvRegistryTestProgramData")), &KvRegistryTestProgramData);
    // So is the program's own name, with or without ".exe".
    EXPECT_EQ(KvGetValue(Name("KvbaseTests.KvRegistryTestProgramData")),
              &KvRegistryTestProgramData);
    EXPECT_EQ(KvGetValue(Name("KvbaseTests.exe.KvRegistryTestProgramData")),
              &KvRegistryTestProgramData);

    // A symbol the module does not export: not found, without a box.
    EXPECT_EQ(KvExistValue(Name("KvTestModule.KvTestModuleMissing")), 0);
    EXPECT_TRUE(boxes.Boxes().empty());

    // A module that cannot be loaded: one box per lookup, then "not found".
    EXPECT_EQ(KvExistValue(Name("KvNoSuchModule.Anything")), 0);
    EXPECT_THROW(KvGetValue(Name("KvNoSuchModule.Anything")), KvExcepNotFound);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "No encuentro el modulo KvNoSuchModule");
    EXPECT_EQ(shown[0].title, "KvMessage");
}

TEST(KvValue, PrintAllListsNewestFirst) {
    int first = 0, second = 0;
    KvValueSet(Name("KvRegistryTestPrintFirst"), &first);
    KvValueSet(Name("KvRegistryTestPrintSecond"), &second);
    std::ostringstream out;
    KvValue::PrintAll(out);
    std::ostringstream expected;
    expected << static_cast<void*>(&second) << "\"KvRegistryTestPrintSecond\"\n"
             << static_cast<void*>(&first) << "\"KvRegistryTestPrintFirst\"\n";
    EXPECT_EQ(out.str().rfind(expected.str(), 0), 0u) << out.str();
    EXPECT_STREQ(KvValue::First()->GetName(), "KvRegistryTestPrintSecond");
    EXPECT_STREQ(KvValue::First()->Next()->GetName(), "KvRegistryTestPrintFirst");
}

TEST(KvValue, SeveralThreadsUseTheRegistryAtOnce) {
    constexpr int kThreads = 4, kNames = 100;
    LowBlock code(kThreads * kNames * 4);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kNames; ++i) {
                const std::string name =
                    "KvRegistryTestThread" + std::to_string(t) + "_" + std::to_string(i);
                unsigned char* slot = code + 4 * (t * kNames + i);
                KvValueRef(Name(name), slot);
                KvValueSet(Name(name), slot);
                EXPECT_EQ(KvGetValue(Name("KvTestModule.KvTestModuleData")),
                          KvGetValue(Name("KvTestModule.KvTestModuleData")));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int i = 0; i < kThreads * kNames; ++i) {
        EXPECT_EQ(Word(code + 4 * i),
                  static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(code + 4 * i)));
    }
}

// Last: it empties the registry of everything but registrations.
TEST(KvValue, CleanKeepsOnlyRegistrations) {
    KvValueRef(Name("KvRegistryTestCleaned"), nullptr);
    ASSERT_NE(KvGetValue(Name("KvTestModule.KvTestModuleAnswer")), nullptr);
    KvValue::Clean();
    for (const KvValue* entry = KvValue::First(); entry != nullptr; entry = entry->Next()) {
        const std::string name = entry->GetName();
        if (name != "KvRegistryTestRegistered") {
            EXPECT_NE(name.find("KvRegistryTest"), 0u) << name;
        }
        EXPECT_EQ(name.find('.'), std::string::npos) << name;
    }
    EXPECT_EQ(KvExistValue(Name("KvRegistryTestRegistered")), 1);
    EXPECT_EQ(KvExistValue(Name("KvTestModuleRegistered")), 1);
    // The module stays loaded: its symbol is found again.
    EXPECT_NE(KvGetValue(Name("KvTestModule.KvTestModuleAnswer")), nullptr);
}

}  // namespace
