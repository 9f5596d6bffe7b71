// What the runtime registers when the library loads: its machine variables, natives, the
// null entry and the built-in node types (whose function texts name natives registered
// before them).
#include <cstring>

#include "runtime/dump.h"
#include "runtime/exceptions.h"
#include "runtime/guest_memory.h"
#include "runtime/heap.h"
#include "runtime/interpreter.h"
#include "runtime/library.h"
#include "runtime/natives.h"
#include "runtime/node_types.h"
#include "runtime/print.h"
#include "runtime/scanner.h"
#include "runtime/stream.h"
#include "runtime/strings.h"
#include "runtime/symbols.h"
#include "services/kernel/clock.h"
#include "services/kernel/memory.h"
#include "services/kernel/value.h"

namespace detail {

// The 32-bit address is widened through uintptr_t into the value's pointer slot; ValueAddress
// narrows it back to exactly the same number.
void PublishValue(const char* name, std::uint32_t address) {
    // Registrations live as long as the process.
    new KvValue(name, reinterpret_cast<void*>(std::uintptr_t(address)));
}

// Returns 0 both for an unregistered name and for a name published as 0 (FNDNULL), so callers
// cannot tell those two apart.
std::uint32_t ValueAddress(const char* name) {
    char* key = const_cast<char*>(name);
    if (!KvExistValue(key)) return 0;
    return std::uint32_t(reinterpret_cast<std::uintptr_t>(KvGetValue(key)));
}

namespace {

// Guest entries of natives that follow the addresses script code hands them: checked first.
void GuestPrintString(MvlCStream* s, const char* text) {
    // Both checks run before MvlPrintString touches either address that script code passed in.
    RequireScriptStream(s);
    RequireGuestText(text);
    MvlPrintString(s, text);
}

[[noreturn]] void GuestThrowKvException(const char* text) {
    // The text is checked before it is used as the exception's message.
    RequireGuestText(text);
    MvlThrowKvException(text);
}

// Publishes the 32-bit address that FNDAddress gives for the variable, which is how compiled code
// reaches it. The variables passed here are fields of the register file, the hook words and the
// waiting word.
void PublishVariable(const char* name, const void* variable) {
    PublishValue(name, FNDAddress(variable));
}

void PublishStreamsAndSymbols() {
    // The standard streams exist before anything can print.
    StdOutputStream();
    StdInputStream();
    StdErrorStream();

    // Host natives: the end of a run, exceptions and their texts, the C library, extension
    // libraries, help and the inspection wait; then the exception translations.
    PublishNative("Exit", &Exit);
    PublishNative("MvlExceptionHandler", &MvlExceptionHandler);
    PublishVariable("MvlWaitingToStop", WaitingToStopWord());
    // Script code reaches the checking wrapper under the plain native's name, so every call from
    // script goes through RequireGuestText first.
    PublishNative("MvlThrowKvException", &GuestThrowKvException);
    PublishNative("CPPKvExceptionWhat", &CPPKvExceptionWhat);
    PublishNative("CPPExceptionWhat", &CPPExceptionWhat);
    PublishNative("FNDClock", &KvClock);
    PublishNative("strlen", &std::strlen);
    PublishNative("strcmp", &std::strcmp);
    PublishNative("MvlLoadLibrary", &MvlLoadLibrary);
    PublishNative("MvlHelp", &MvlHelp);
    PublishNative("MvlWaitInspection", &MvlWaitInspection);
    PublishNative("MvlSleep", &MvlSleep);
    PublishNative("Test", &Test);
    MvlCPPToMvlExceptionTranslation::First();

    PublishNative("MvlMakeFStream", &MvlMakeFStream);
    PublishNative("MvlMakeConsoleStream", &MvlMakeConsoleStream);
    PublishNative("MvlMakeStdStream", &MvlMakeStdStream);
    PublishNative("MvlInputStrStream", &MvlInputStrStream);
    PublishNative("MvlOutputStrStream", &MvlOutputStrStream);
    PublishNative("MvlGetStrStreamString", &MvlGetStrStreamString);
    PublishNative("MvlCloseStream", &MvlCloseStream);
    PublishNative("MvlStreamDelete", &MvlStreamDelete);
    PublishNative("MvlSaveStream", &MvlSaveStream);
    PublishNative("MvlLoadStream", &MvlLoadStream);
    PublishNative("MvlSeekStream", &MvlSeekStream);
    PublishNative("MvlTellStream", &MvlTellStream);
    PublishNative("MvlFlush", &MvlFlush);
    PublishNative("MvlEOF", &MvlEOF);
    PublishNative("MvlGCount", &MvlGCount);
    PublishNative("MvlReadByte", &MvlReadByte);
    PublishNative("MvlPutBack", &MvlPutBack);
    PublishNative("MvlReadInt", &MvlReadInt);
    PublishNative("MvlReadLine", &MvlReadLine);
    PublishNative("MvlReadTxtInt", &MvlReadTxtInt);
    PublishNative("MvlReadTxtReal", &MvlReadTxtReal);
    PublishNative("MvlWriteByte", &MvlWriteByte);
    PublishNative("MvlWriteInt", &MvlWriteInt);
    PublishNative("MvlWriteString", &MvlWriteString);
    PublishNative("MvlPrintChar", &MvlPrintChar);
    // Registered under the name MvlPrintString but bound to GuestPrintString, so script calls
    // check the stream and the text before printing.
    PublishNative("MvlPrintString", &GuestPrintString);
    PublishNative("MvlPrintInt", &MvlPrintInt);
    PublishNative("MvlPrintReal", &MvlPrintReal);
    PublishNative("MvlPrintAddress", &MvlPrintAddress);
    PublishNative("MvlPrintNodeRef", &MvlPrintNodeRef);
    PublishNative("MvlGetFmtMode", &MvlGetFmtMode);
    PublishNative("MvlSetFmtMode", &MvlSetFmtMode);
    PublishNative("MvlGetFormatFlags", &MvlGetFormatFlags);
    PublishNative("MvlSetFormatFlags", &MvlSetFormatFlags);
    PublishNative("MvlGetFormatPrecision", &MvlGetFormatPrecision);
    PublishNative("MvlSetFormatPrecision", &MvlSetFormatPrecision);
    PublishNative("MvlGetFormatWidth", &MvlGetFormatWidth);
    PublishNative("MvlSetFormatWidth", &MvlSetFormatWidth);
    PublishNative("MvlGetFormatFill", &MvlGetFormatFill);
    PublishNative("MvlSetFormatFill", &MvlSetFormatFill);
    PublishNative("MvlGetElementsCnt", &MvlGetElementsCnt);
    PublishNative("MvlSetElementsCnt", &MvlSetElementsCnt);
    PublishNative("MvlGetMaxElements", &MvlGetMaxElements);
    PublishNative("MvlSetMaxElements", &MvlSetMaxElements);
    PublishNative("MvlNextElementP", &MvlNextElementP);
    PublishNative("MvlGetStreamFormat", &MvlGetStreamFormat);
    PublishNative("MvlSetStreamFormat", &MvlSetStreamFormat);
    PublishNative("MvlDelStreamFormat", &MvlDelStreamFormat);
    PublishNative("MvlKeyHit", &MvlKeyHit);
    PublishNative("MvlGetKey", &MvlGetKey);
    PublishNative("MvlSaveMemBlock", &MvlSaveMemBlock);
    PublishNative("MvlLoadMemBlock", &MvlLoadMemBlock);

    // Printers: of script node types, then of cells (the built-in types name them), and the
    // readable-printing switch.
    PublishNative("MvlNodeStdPrint", &MvlNodeStdPrint);
    PublishNative("MvlCStdPrint", &MvlCStdPrint);
    PublishNative("MvlPrintApply", &MvlPrintApply);
    PublishNative("MvlPrintSymbol", &MvlPrintSymbol);
    // Published from PrintReadableVariable() rather than through the MvlPrintReadable reference.
    // This runs during static initialisation, possibly before that reference is bound.
    PublishValue("MvlPrintReadable", FNDAddress(PrintReadableVariable()));
    PublishNative("FNDCodeLabelPrint", &FNDCodeLabelPrint);
    PublishNative("FNDPrintCode", &FNDPrintCode);
    PublishNative("FNDPrintCons", &FNDPrintCons);
    PublishNative("FNDPrintReal", &FNDPrintReal);
    PublishNative("FNDPrintString", &FNDPrintString);
    PublishNative("FNDPrintVector", &FNDPrintVector);
    PublishNative("FNDReferencePrint", &FNDReferencePrint);
    PublishNative("FNDStdPrint", &FNDStdPrint);

    // The symbol table and the script hooks.
    ScriptHookWords* hooks = ScriptHooks();
    PublishNative("HashPos", &HashPos);
    PublishNative("MvlIntern1", &MvlIntern1);
    PublishNative("MvlInitMorvel", &MvlInitMorvel);
    // The hook words are published by address so that script code can store its closures and
    // tables in them.
    PublishVariable("MvlCInterfaceClosure", &hooks->CInterfaceClosure);
    PublishVariable("MvlSymKeyword", &hooks->SymKeyword);
    PublishVariable("MvlSymbolTable", &hooks->SymbolTable);
    PublishNative("MvlFindRebuildCode", &MvlFindRebuildCode);
    PublishNative("MvlFindRebuildCodes", &MvlFindRebuildCodes);

    // Time values, C strings and paths.
    PublishNative("MvlAddTime", &MvlAddTime);
    PublishNative("MvlSubTime", &MvlSubTime);
    PublishNative("MvlCMPTime", &MvlCMPTime);
    PublishNative("MvlSubFileTime", &MvlSubFileTime);
    PublishNative("MvlAddFileTimeReal", &MvlAddFileTimeReal);
    PublishNative("MvlFileTime", &MvlFileTime);
    PublishNative("MvlGetCString", &MvlGetCString);
    PublishNative("MvlGetCStringArray", &MvlGetCStringArray);
    PublishNative("MvlGetCStringBlk", &MvlGetCStringBlk);
    PublishNative("MvlGetCommandLine", &MvlGetCommandLine);
    PublishNative("MvlGetCWD", &MvlGetCWD);
    PublishNative("MvlProgramPath", &MvlProgramPath);
    PublishNative("MvlProjectPath", &MvlProjectPath);
}

void PublishMachine() {
    // Dumps.
    PublishNative("FNDReadDump", &FNDReadDump);
    PublishNative("FNDWriteDump", &FNDWriteDump);

    // Goes through Registers() rather than the FNDUnbound-style references, which may not be bound
    // yet while this file initialises; Registers() makes the file on demand.
    FNDRegisterFile& r = Registers();
    // Published with the value 0 instead of a variable's address.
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

    // Save, load and delete functions of the reference and string types.
    PublishNative("FNDSaveReference", &FNDSaveReference);
    PublishNative("FNDLoadReference", &FNDLoadReference);
    // Deleting a string is KvFree itself, with no wrapper.
    PublishNative("FNDDelString", &KvFree);
    PublishNative("FNDSaveString", &FNDSaveString);
    PublishNative("FNDLoadString", &FNDLoadString);

    // Must stay after the natives the built-in types name, such as the print, save, load and
    // delete functions and FNDPreDelCode and FNDDelCodeLabel. Their function texts refer to these
    // names, which must already be registered.
    FNDRegisterBuiltinTypes();

    // Texts, reals and processes.
    PublishNative("FNDCharCatStr", &FNDCharCatStr);
    PublishNative("FNDCharToStr", &FNDCharToStr);
    PublishNative("FNDRealToInteger", &FNDRealToInteger);
    PublishNative("FNDStrCat", &FNDStrCat);
    PublishNative("FNDStrCatChar", &FNDStrCatChar);
    PublishNative("FNDStrCmpNoCase", &FNDStrCmpNoCase);
    PublishNative("FNDStrCpy", &FNDStrCpy);
    PublishNative("FNDStrGetChar", &FNDStrGetChar);
    PublishNative("FNDStrSetChar", &FNDStrSetChar);
    PublishNative("FNDStrSubString", &FNDStrSubString);
    PublishNative("FNDSystem", &FNDSystem);
    PublishNative("FNDSystemEx", &FNDSystemEx);
    PublishNative("FNDUnsafeStrGetChar", &FNDUnsafeStrGetChar);
    PublishNative("FNDUnsafeStrSetChar", &FNDUnsafeStrSetChar);

    // The scanner.
    PublishNative("MvlCompletScanLine", &MvlCompletScanLine);
    PublishNative("MvlDocScanner1", &MvlDocScanner1);
    PublishNative("MvlGetScanCharNumber", &MvlGetScanCharNumber);
    PublishNative("MvlGetScanLineNumber", &MvlGetScanLineNumber);
    PublishNative("MvlSChar", &MvlSChar);
    PublishNative("MvlScanLine", &MvlScanLine);
    PublishNative("MvlScanner1", &MvlScanner1);
    PublishNative("MvlSetScanCharNumber", &MvlSetScanCharNumber);
    PublishNative("MvlSetScanLineNumber", &MvlSetScanLineNumber);
}

// The comma expression runs both publishers, streams and symbols first, during this file's dynamic
// initialisation. The bool itself is never read.
const bool g_Published = (PublishStreamsAndSymbols(), PublishMachine(), true);

}  // namespace
}  // namespace detail
