// What the runtime registers when the library loads: its machine variables, natives, the
// null entry and the built-in node types (whose function texts name natives registered
// before them).
#include "runtime/machine.h"
#include "runtime/natives.h"
#include "services/memory.h"
#include "services/value.h"

namespace detail {

void PublishValue(const char* name, std::uint32_t address) {
    // Registrations live as long as the process.
    new KvValue(name, reinterpret_cast<void*>(std::uintptr_t(address)));
}

std::uint32_t ValueAddress(const char* name) {
    char* key = const_cast<char*>(name);
    if (!KvExistValue(key)) return 0;
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(KvGetValue(key)));
}

namespace {

void PublishVariable(const char* name, const void* variable) {
    PublishValue(name, FNDAddress(variable));
}

void PublishMachine() {
    FNDRegisterFile& r = Registers();
    PublishValue("FNDNULL", 0);
    PublishVariable("FNDUnbound", &r.Unbound);
    PublishVariable("FNDNil", &r.Nil);
    PublishVariable("FNDTrue", &r.True);
    PublishVariable("FNDFalse", &r.False);
    PublishVariable("FNDHBase", &r.HBase);
    PublishVariable("FNDHEnd", &r.HEnd);
    PublishVariable("FNDHP", &r.HP);
    PublishVariable("FNDASBase", &r.ASBase);
    PublishVariable("FNDASEnd", &r.ASEnd);
    PublishVariable("FNDAP", &r.AP);
    PublishVariable("FNDCSP", &r.CSP);
    PublishVariable("FNDCStart", &r.CStart);
    PublishVariable("FNDAcum", &r.Acum);
    PublishVariable("FNDClo", &r.Clo);
    PublishVariable("FNDNArgs", &r.NArgs);
    PublishVariable("FNDJP", &r.JP);
    PublishVariable("FNDERSBase", &r.ERSBase);
    PublishVariable("FNDERSEnd", &r.ERSEnd);
    PublishVariable("FNDERSP", &r.ERSP);
    PublishVariable("FNDERHList", &r.ERHList);
    PublishVariable("FNDERHActBlk", &r.ERHActBlk);
    PublishVariable("FNDERHFree", &r.ERHFree);
    PublishVariable("FNDERHSize", &r.ERHSize);

    PublishNative("FNDFindNode", &FNDFindNode);
    PublishNative("FNDFindNodeType", &FNDFindNodeType);
    PublishNative("FNDGetNodeType", &FNDGetNodeType);
    PublishNative("FNDInsertND1", &FNDInsertND1);
    PublishNative("FNDBackTrace", &FNDBackTrace);
    PublishNative("FNDGC", &FNDGC);
    PublishNative("FNDGC1", &FNDGC1);
    PublishNative("FNDHeapStatus", &FNDHeapStatus);
    PublishNative("FNDMemoryStatus", &FNDMemoryStatus);
    PublishNative("FNDNewBackTrace", &FNDNewBackTrace);
    PublishNative("FNDSetDebug", &FNDSetDebug);

    // Code blocks, labels and re-linking (the built-in types name FNDPreDelCode and
    // FNDDelCodeLabel).
    PublishNative("FNDCreateCode", &FNDCreateCode);
    PublishNative("FNDNewCodeLabel", &FNDNewCodeLabel);
    PublishNative("FNDCodeLabelRef", &FNDCodeLabelRef);
    PublishNative("FNDCodeLabelRelRef", &FNDCodeLabelRelRef);
    PublishNative("FNDSetCodeLabel", &FNDSetCodeLabel);
    PublishNative("FNDSetCodeLabelKvValue", &FNDSetCodeLabelKvValue);
    PublishNative("FNDCodeLabelDesp", &FNDCodeLabelDesp);
    PublishNative("FNDDelCodeLabel", &FNDDelCodeLabel);
    PublishNative("FNDPreDelCode", &FNDPreDelCode);
    PublishNative("FNDFindCode", &FNDFindCode);
    PublishNative("FNDSubstituteCode", &FNDSubstituteCode);
    PublishNative("FNDSubstituteCodes", &FNDSubstituteCodes);
    PublishNative("FNDSwapCodes", &FNDSwapCodes);
    PublishNative("FNDSwapAddress", &FNDSwapAddress);

    // Delete functions of the string types.
    PublishNative("FNDDelString", &KvFree);

    // Until the printers, the dump natives and the string and reference natives are
    // registered, the texts that name them give no function.
    g_MissingNamesGiveNoFunction = true;
    FNDRegisterBuiltinTypes();
    g_MissingNamesGiveNoFunction = false;
}

const bool g_Published = (PublishMachine(), true);

}  // namespace
}  // namespace detail
