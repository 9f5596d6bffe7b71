/*
 * Keeps one process-wide, singly linked list of named entries, newest first, guarded by one
 * recursive lock. Lookups go through Find, which tries LocalFind and, for a dotted name, loads the
 * module outside the lock and makes an owned entry for the symbol; Get also makes an empty entry
 * when nothing is found. A slot that refers to an entry without value is kept as a Ref node on
 * that entry until Set gives the value and patches it. The extern "C" functions only forward to
 * KvValueDetail, the class's friend, which takes the lock.
 */
#include "services/kernel/value.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>

#include "services/kernel/exception.h"
#include "services/kernel/module.h"

// A slot waiting for its entry's value.
struct KvValue::Ref {
    // The next slot waiting for the same entry, newest first.
    Ref* next;
    // True for a displacement from the slot's end, false for the value itself.
    bool relative;
    // Four bytes that may be unaligned; written only through memcpy.
    void* slot;
};

// Read and changed only with Mutex() held; LocalFind relies on its callers holding it.
KvValue* KvValue::List = nullptr;

struct KvValueDetail {
    // Never destroyed: static registrations of other modules leave the list after Kvbase's own
    // objects are gone.
    static std::recursive_mutex& Mutex() {
        // Recursive because Reference, Set and the others call Get or Find with the lock held, and
        // the constructors they reach lock it again.
        static std::recursive_mutex* mutex = new std::recursive_mutex;
        return *mutex;
    }

    // Lets the lock go while a module loads: its initialisers register values, and another
    // thread may hold the loader's lock while it waits for ours.
    struct Unlocked {
        // Gives up one level of the recursive lock only, so Find must be entered holding it
        // exactly once for the loader to run unlocked.
        Unlocked() { Mutex().unlock(); }
        ~Unlocked() { Mutex().lock(); }
        Unlocked(const Unlocked&) = delete;
        Unlocked& operator=(const Unlocked&) = delete;
    };

    static char* CopyName(const char* name) {
        const std::size_t length = std::strlen(name);
        // Array new, matching the delete[] that the destructor applies to owned names.
        char* copy = new char[length + 1];
        std::memcpy(copy, name, length + 1);
        return copy;
    }

    // The word a slot receives: the value itself or its displacement from the slot's end.
    // False when it does not fit in the slot's 32 bits.
    static bool SlotWord(const KvValue::Ref& ref, const void* value, std::uint32_t& word) {
        const auto target = reinterpret_cast<std::uintptr_t>(value);
        if (!ref.relative) {
            if (target > 0xFFFFFFFFu) return false;
            word = static_cast<std::uint32_t>(target);
            return true;
        }
        // Example: a slot at 0x1000 counts from 0x1004; a target at 0x2000 gives 0xFFC, one at
        // 0xFF0 gives -0x14, written as 0xFFFFFFEC.
        const auto from = reinterpret_cast<std::uintptr_t>(ref.slot) + 4;
        const auto displacement =
            static_cast<std::int64_t>(target) - static_cast<std::int64_t>(from);
        if (displacement < INT32_MIN || displacement > INT32_MAX) return false;
        word = static_cast<std::uint32_t>(displacement);
        return true;
    }

    static void Patch(const KvValue& entry, const KvValue::Ref& ref) {
        std::uint32_t word;
        if (!SlotWord(ref, entry.m_Value, word)) {
            throw KvException("Kv value \"%s\" out of reach of a 32-bit slot", entry.m_Name);
        }
        std::memcpy(ref.slot, &word, sizeof word);  // code slots need not be aligned
    }

    // Fills the slot now when the value is known, else records it.
    static void Reference(const char* name, void* slot, bool relative) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // Get may load a module or add an empty entry, so the name always ends with an entry here.
        KvValue* entry = KvValue::Get(name);
        if (entry->m_HasValue) {
            // The temporary Ref is only a carrier; nothing is recorded, so a throwing Patch leaves
            // no trace.
            Patch(*entry, KvValue::Ref{nullptr, relative, slot});
            return;
        }
        entry->m_Refs = new KvValue::Ref{entry->m_Refs, relative, slot};
    }

    static void* GetValue(const char* name) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        const KvValue* entry = KvValue::Find(name);
        // Find may load a module first; a missing module or symbol ends here as not found.
        if (entry == nullptr) throw KvExcepNotFound("Kv value \"%s\" not found", name);
        if (!entry->m_HasValue) throw KvException("Kv value \"%s\" has not a value", name);
        return entry->m_Value;
    }

    static int ExistValue(const char* name) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        const KvValue* entry = KvValue::Find(name);
        // Never throws for an absent name, but a dotted name whose module cannot load shows a
        // message box before answering 0.
        return entry != nullptr && entry->m_HasValue ? 1 : 0;
    }

    static void Set(const char* name, void* value) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        // A dotted name whose symbol the module provides comes back with a value and so throws
        // duplicated.
        KvValue* entry = KvValue::Get(name);
        if (entry->m_HasValue) throw KvException("Kv value \"%s\" duplicated", name);
        // Every waiting slot must be able to take the value before any is written, so that a
        // failure leaves the entry undefined with its references intact.
        for (const KvValue::Ref* ref = entry->m_Refs; ref != nullptr; ref = ref->next) {
            std::uint32_t word;
            if (!SlotWord(*ref, value, word)) {
                throw KvException("Kv value \"%s\" out of reach of a 32-bit slot", name);
            }
        }
        entry->m_Value = value;
        entry->m_HasValue = true;
        for (const KvValue::Ref* ref = entry->m_Refs; ref != nullptr; ref = ref->next)
            Patch(*entry, *ref);
        // Filled slots are no longer waiting; with m_HasValue set, later references are patched at
        // once.
        FreeRefs(*entry);
    }

    static void Change(const char* name, void* value) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        KvValue* entry = KvValue::Get(name);
        if (!entry->m_HasValue) throw KvException("Kv value \"%s\" unbound", name);
        // Slots patched earlier are not revisited; only later references and lookups see the new
        // value.
        entry->m_Value = value;
    }

    static char* NameOf(const void* value) {
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        for (const KvValue* entry = KvValue::List; entry != nullptr; entry = entry->m_Next) {
            // The newest matching entry wins; the returned text belongs to the entry and is freed
            // with it when owned.
            if (entry->m_HasValue && entry->m_Value == value)
                return const_cast<char*>(entry->m_Name);
        }
        throw KvExcepNotFound(
            "Kv value with value %llx not found",
            static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(value)));
    }

    static void ForgetRefs(const void* begin, const void* end) {
        const auto from = reinterpret_cast<std::uintptr_t>(begin);
        const auto to = reinterpret_cast<std::uintptr_t>(end);
        std::lock_guard<std::recursive_mutex> lock(Mutex());
        for (KvValue* entry = KvValue::List; entry != nullptr; entry = entry->m_Next) {
            // Walking the link pointer unlinks a node without a previous pointer; entries stay
            // even when left without references.
            for (KvValue::Ref** link = &entry->m_Refs; *link != nullptr;) {
                KvValue::Ref* ref = *link;
                const auto slot = reinterpret_cast<std::uintptr_t>(ref->slot);
                // Half-open range: a slot at end is kept.
                if (slot >= from && slot < to) {
                    *link = ref->next;
                    delete ref;
                } else {
                    link = &ref->next;
                }
            }
        }
    }

    // Callers hold the lock; both Set and the destructor do.
    static void FreeRefs(KvValue& entry) {
        while (KvValue::Ref* ref = entry.m_Refs) {
            entry.m_Refs = ref->next;
            delete ref;
        }
    }
};

using Detail = KvValueDetail;

// Makes no duplicate check: Find and Get look the name up first.
KvValue::KvValue(char* name, void* value, bool hasValue)
    : m_Next(nullptr),
      m_HasValue(hasValue),
      m_Value(value),
      m_Name(name),
      m_OwnsName(true),
      m_Refs(nullptr) {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    m_Next = List;
    List = this;
}

// The name text is not copied and must outlive the entry.
KvValue::KvValue(const char* name, void* value)
    : m_Next(nullptr),
      m_HasValue(true),
      m_Value(value),
      m_Name(name),
      m_OwnsName(false),
      m_Refs(nullptr) {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    if (LocalFind(name) != nullptr) throw KvException("Kv value \"%s\" duplicated", name);
    m_Next = List;
    List = this;
}

KvValue::KvValue(char* ownedName)
    : m_Next(nullptr),
      m_HasValue(false),
      m_Value(nullptr),
      m_Name(ownedName),
      m_OwnsName(true),
      m_Refs(nullptr) {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    if (LocalFind(ownedName) != nullptr) {
        // The exception is built before the name is freed because it formats that text; a throwing
        // constructor runs no destructor, so the name would otherwise leak.
        const KvException duplicated("Kv value \"%s\" duplicated", ownedName);
        delete[] ownedName;
        throw duplicated;
    }
    m_Next = List;
    List = this;
}

KvValue::~KvValue() {
    {
        std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
        // The entry may sit anywhere in the list, so it is searched for from the head.
        for (KvValue** link = &List; *link != nullptr; link = &(*link)->m_Next) {
            if (*link == this) {
                *link = m_Next;
                break;
            }
        }
        Detail::FreeRefs(*this);
    }
    if (m_OwnsName) delete[] m_Name;
}

KvValue* KvValue::First() {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    // Walking on with Next afterwards holds no lock.
    return List;
}

void KvValue::PrintAll(std::ostream& out) {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    for (const KvValue* entry = List; entry != nullptr; entry = entry->m_Next)
        out << entry->m_Value << '"' << entry->m_Name << '"' << std::endl;
}

void KvValue::Ok() {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    for (const KvValue* entry = List; entry != nullptr; entry = entry->m_Next) {
        if (!entry->m_HasValue) throw KvException("Kv value \"%s\" has not a value", entry->m_Name);
    }
}

void KvValue::Clean() {
    std::lock_guard<std::recursive_mutex> lock(Detail::Mutex());
    KvValue* entry = List;
    while (entry != nullptr) {
        // Taken before the delete, whose destructor unlinks the entry.
        KvValue* next = entry->m_Next;
        if (entry->m_OwnsName) delete entry;  // leaves the list itself
        entry = next;
    }
}

KvValue* KvValue::LocalFind(const char* name) {
    for (KvValue* entry = List; entry != nullptr; entry = entry->m_Next) {
        // Exact, case-sensitive match; no module is loaded.
        if (std::strcmp(entry->m_Name, name) == 0) return entry;
    }
    return nullptr;
}

KvValue* KvValue::Find(const char* name) {
    if (KvValue* entry = LocalFind(name)) return entry;
    // The last point splits: "a.b.c" loads module "a.b" and looks for "c"; ".Symbol" gives an
    // empty module name, the program itself.
    const char* point = std::strrchr(name, '.');
    if (point == nullptr) return nullptr;
    const std::string module(name, static_cast<std::size_t>(point - name));
    void* address = nullptr;
    {
        Detail::Unlocked unlocked;
        void* handle = nullptr;
        if (module.empty()) {
            handle = detail::ProgramModule();
        } else if (module.size() <= 255) {
            handle = detail::LoadModule(module);
        }
        if (handle == nullptr) {
            KvMessageFBox("No encuentro el modulo %s", module.c_str());
            return nullptr;
        }
        address = detail::ModuleSymbol(handle, point + 1);
    }
    // A module without the symbol adds no entry.
    if (address == nullptr) return nullptr;
    // The module's initialisers or another thread may have made the entry meanwhile.
    if (KvValue* entry = LocalFind(name)) return entry;
    // An owned copy of the name, with the symbol's address as value.
    return new KvValue(Detail::CopyName(name), address, true);
}

KvValue* KvValue::Get(const char* name) {
    if (KvValue* entry = Find(name)) return entry;
    // An empty owned entry that waits for Set; references collect on it meanwhile.
    return new KvValue(Detail::CopyName(name), nullptr, false);
}

// The registry's own registration, made when Kvbase loads.
static KvValue existValue("KvExistValue", reinterpret_cast<void*>(&KvExistValue));

void* KvGetValue(char* name) {
    return Detail::GetValue(name);
}

int KvExistValue(char* name) {
    return Detail::ExistValue(name);
}

void KvValueRef(char* name, void* slot) {
    Detail::Reference(name, slot, false);
}

void KvValueRelRef(char* name, void* slot) {
    Detail::Reference(name, slot, true);
}

void KvValueSet(char* name, void* value) {
    Detail::Set(name, value);
}

void KvValueChange(char* name, void* value) {
    Detail::Change(name, value);
}

char* KvGetValueName(void* value) {
    return Detail::NameOf(value);
}

void detail::ForgetValueRefs(const void* begin, const void* end) {
    Detail::ForgetRefs(begin, end);
}
