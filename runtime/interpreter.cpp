// The interpreter's entry, start-up, closure runs and `Exit` (see interpreter.h).
#include "runtime/interpreter.h"

#include <cstdlib>
#include <iostream>
#include <string>

#include "runtime/dump.h"
#include "runtime/engine.h"
#include "runtime/exceptions.h"
#include "runtime/heap.h"
#include "runtime/stream.h"
#include "services/kernel/attrib.h"
#include "services/kernel/console.h"
#include "services/kernel/display_link.h"
#include "services/kernel/memory.h"
#include "services/kernel/paths.h"
#include "services/kernel/value.h"
#include "services/platform/request_sink.h"

extern "C" {
bool (*MvlOpenDumpDialog)(std::string& file) = nullptr;
}

namespace {

using detail::RunEnded;

// The dump's entry routine, looked up once the dump is read.
std::uint32_t g_EntryRoutine = 0;

KvConsole* Console() {
    return MvlStartRecord != nullptr ? MvlStartRecord->console : nullptr;
}

void FlushStreams() {
    MvlStdOutput.flush();
    MvlStdError.flush();
    std::cout.flush();
    std::cerr.flush();
}

// Ends a run with a console that did not come to its end: the host, its windows and the
// console's text stay. Nothing is left to stop, no collector of this run's heap stays installed,
// and the console becomes the user's to close.
void EndRunOnly(KvConsole& console) {
    if (KvGetGCFunction() == &FNDGC) KvSetGCFunction(nullptr);
    detail::SetInterpreterEngine(nullptr);
    console.SetStopFunction(nullptr);
    console.Detach();
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return lower;
}

}  // namespace

std::string detail::ChooseDumpPath() {
    // Paths are held in full, however long.
    std::string path;
    if (KvAttribTree* attribute = KvProject.Find("Morvel/DumpFile")) {
        if (const char* text = attribute->GetString()) path = text;
    }
    // The command-line cursor is the process's: what the host read is not seen again.
    std::string name, value;
    for (int kind; (kind = KvGetCmdArg(name, value)) != 0;) {
        if (kind == 1 && LowerCase(detail::PathExtension(value)) == ".mvd") {
            path = value;
            break;
        }
    }
    if (path.empty()) {
        std::string picked;
        if (MvlOpenDumpDialog != nullptr && KvServerWindow != nullptr &&
            MvlOpenDumpDialog(picked) && !picked.empty()) {
            std::string relative(picked.size() + 1, '\0');
            KvRelativePath(relative.data(), picked.c_str(), relative.size());
            path = relative.c_str();
        } else {
            path = "Morvel.MVD";
        }
    }
    KvProject.Get("Morvel/DumpFile").Set(path.c_str());
    return path;
}

void MvlStartUp() {
    MvlStdOutput << "Morvel version 1.8 (i486 script code in the Unicorn emulator)\n" << std::flush;
    FNDInit();
    try {
        ++FNDGCDisable;
        const std::string path = detail::ChooseDumpPath();
        MvlStdOutput << "Load memory dump " << path << std::flush;
        FNDCell start = FNDReadDump(path.c_str());
        MvlStdOutput << " Ok" << std::endl;
        MvlStdOutput.flush();
        if (start == 0) {
            MvlStdError << path << " is an object file, but it hasn't entry point.\n" << std::flush;
            // Under a display server this ends the run only: the environment and the user's
            // work stay.
            if (KvConsole* console = Console()) {
                --FNDGCDisable;
                EndRunOnly(*console);
                throw RunEnded{};
            }
            FlushStreams();
            std::exit(2);
        }
        g_EntryRoutine = std::uint32_t(
            reinterpret_cast<std::uintptr_t>(KvGetValue(const_cast<char*>("FNDCFNDAMCall"))));
        FNDERSPush(&start);
        --FNDGCDisable;
        FNDNArgs = FNDFixnum(0);
        KvSetGCFunction(&FNDGC);
        if (!FNDSafeRefP(start)) KvVerifyFun("FNDSafeRefP(Code)", "morvel", 2034, nullptr);
        MvlRunClosure(start);
        FNDERSPop(1);
    } catch (const RunEnded&) {
        throw;
    } catch (const KvException& failure) {
        MvlStdError.flush();
        KvExcepBox(failure);
        throw;
    } catch (const std::exception&) {
        MvlStdError.flush();
        throw;
    } catch (...) {
        MvlStdError.flush();
        KvExcepBox(KvException("Se ha producido una excepción no controlada"));
        throw;
    }
}

FNDCell MvlRunClosure(FNDCell closure) {
    if (g_EntryRoutine == 0) {
        g_EntryRoutine = std::uint32_t(
            reinterpret_cast<std::uintptr_t>(KvGetValue(const_cast<char*>("FNDCFNDAMCall"))));
    }
    MvlEngine& engine = MvlActiveEngine();
    detail::InstallExceptionDispatch(engine);
    FNDClo = closure;
    std::uint32_t status;
    try {
        status = engine.CallScript(g_EntryRoutine, closure);
    } catch (const MvlMachineFault& fault) {
        // Only reported here; the handlers outside decide.
        if (fault.Code() == MvlExcepAccessViolation) {
            KvMessageFBox("EXCEPTION_ACCESS_VIOLATION %x %x", fault.Address(), g_EntryRoutine);
        }
        throw;
    }
    if (status != 0) {
        MvlStdOutput.flush();
        KvMessageBox("Salida de Morvel por excepción Morvel", 0);
    }
    return FNDAcum;
}

void Exit() {
    if (KvConsole* console = Console()) {
        console->Close();
        detail::SetInterpreterEngine(nullptr);
        if (KvRequestSink* window = KvServerWindow) window->Post(WM_QUIT, 0, 0);
        throw RunEnded{};
    }
    FlushStreams();
    std::exit(0);
}

extern "C" std::uint32_t KvdeskMainInterpreterLoop(KvInterpreterStartRecord* record) {
    MvlStartRecord = record;
    MvlStdOutput.rdbuf(record->output != nullptr ? record->output->rdbuf() : nullptr);
    MvlStdInput.rdbuf(record->input != nullptr ? record->input->rdbuf() : nullptr);
    MvlStdError.rdbuf(record->error != nullptr ? record->error->rdbuf() : nullptr);
    FNDSetOutput(&MvlStdOutput);
    FNDSetErrorOutput(&MvlStdError);
    if (record->console != nullptr) {
        // The engine stands for the interpreter thread: CTRL-Break stops it through the
        // engine's break request.
        detail::SetInterpreterEngine(&MvlTheEngine());
        record->console->SetStopFunction(&MvlCtrlBreak);
    }
    try {
        MvlStartUp();
    } catch (const RunEnded&) {
        return 0;
    } catch (...) {
        // A host without a console (Kvterm) takes the failure itself. A host's interpreter
        // thread has nothing above it that could: the failure ends this run only.
        if (record->console == nullptr) throw;
        std::string message = "Se ha producido una excepción no controlada";
        try {
            throw;
        } catch (const KvException& failure) {
            message = failure.what();  // shown by the start-up
        } catch (const std::exception& failure) {
            message = failure.what();
            KvExcepBox(KvException("%s", failure.what()));
        } catch (...) {
        }
        MvlStdError << '\n' << message << '\n' << std::flush;
        EndRunOnly(*record->console);
        return 0;
    }
    if (record->console != nullptr) {
        detail::SetInterpreterEngine(nullptr);
        if (KvRequestSink* window = KvServerWindow) window->Post(WM_QUIT, 0, 0);
    }
    return 0;
}
