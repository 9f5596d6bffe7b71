// The registry of named values: the linker between compiled script code and native code.
//
// One process-wide list of entries, newest first, with unique names compared byte for byte.
// Modules register their functions and variables as static KvValue objects; a name written as
// a module name, a point and a symbol ("Qelk.QelAdd", ".Symbol" for the program itself) loads
// the module and looks the symbol up on first use. Generated code asks for 32-bit slots to be
// filled, absolute or relative, at once or when the value gets defined.
//
// The script machine's slots are 32 bits wide and live in the low arena: a value written into
// one must fit in 32 bits (absolute) or lie within reach of a 32-bit displacement (relative).
//
// Every operation takes the registry's lock, so interpreter threads may use it at once; module
// loading happens outside the lock, so a module's initialisers may register values.
#pragma once

#include <iosfwd>

class KvValue {
public:
    // A registration: a defined entry that refers to the caller's name text without copying it.
    // Throws KvException "Kv value \"%s\" duplicated" when the name is taken.
    KvValue(const char* name, void* value);
    // An entry without value that owns the name, a copy made with array new. Same check.
    explicit KvValue(char* ownedName);
    // Releases an owned name and the pending references, and leaves the list.
    ~KvValue();
    KvValue(const KvValue&) = delete;
    KvValue& operator=(const KvValue&) = delete;

    static KvValue* First();
    KvValue* Next() const { return m_Next; }
    const char* GetName() const { return m_Name; }
    void* GetValue() const { return m_Value; }

    // One line per entry, newest first: the value as a pointer, then the name in double quotes.
    static void PrintAll(std::ostream& out);
    // Throws KvException "Kv value \"%s\" has not a value" for the newest entry without value.
    static void Ok();
    // Deletes every entry that owns its name; registrations stay. For the end of the process.
    static void Clean();

private:
    struct Ref;
    friend struct KvValueDetail;

    KvValue(char* name, void* value, bool hasValue);
    static KvValue* LocalFind(const char* name);
    // Both may load a module, during which the registry's lock is let go.
    static KvValue* Find(const char* name);
    static KvValue* Get(const char* name);

    KvValue* m_Next;
    int m_HasValue;
    void* m_Value;
    const char* m_Name;
    int m_OwnsName;
    Ref* m_Refs;

    static KvValue* List;
};

extern "C" {

// The value of a name; KvExcepNotFound "Kv value \"%s\" not found" when there is no entry,
// KvException "Kv value \"%s\" has not a value" when it has no value yet.
void* KvGetValue(char* name);
// 1 when the name has a value (it may load a module to find out), else 0.
int KvExistValue(char* name);
// Fills the four bytes at slot with the value, now or when it gets defined.
void KvValueRef(char* name, void* slot);
// Fills the four bytes at slot with the displacement value - (slot + 4), now or when defined.
void KvValueRelRef(char* name, void* slot);
// Defines the value and fills every slot waiting for it. KvException "Kv value \"%s\"
// duplicated" when it has a value already.
void KvValueSet(char* name, void* value);
// Replaces a value (slots filled earlier keep the old one). KvException "Kv value \"%s\"
// unbound" when it has none.
void KvValueChange(char* name, void* value);
// The name of the newest entry holding the value; KvExcepNotFound when none does.
char* KvGetValueName(void* value);

}  // extern "C"

namespace detail {
// Forgets the slots in [begin, end) that wait for a value: their memory is about to be freed
// (code that was being made when it failed).
void ForgetValueRefs(const void* begin, const void* end);
}  // namespace detail
