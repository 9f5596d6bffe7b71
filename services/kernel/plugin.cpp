/*
 * Creates plug-in objects by loading a library named either in a fixed table or after the device
 * name, looking up its exported entry point and calling it with the parameter text. Libraries are
 * loaded through detail::LoadModule, which maps a name like "X.dll" to the file libX.so. When the
 * entry point returns null, the library is closed again. The grabber loop moves on to the next
 * table entry after a failure.
 */
#include "services/kernel/plugin.h"

#include <strings.h>

#include <cstring>
#include <string>

#include "services/kernel/module.h"

KvFrameGrabber::KvFrameGrabber() = default;
KvFrameGrabber::~KvFrameGrabber() = default;

KvDigitalIO::KvDigitalIO() = default;
KvDigitalIO::~KvDigitalIO() = default;

namespace {

struct GrabberPlugin {
    const char* name;
    const char* library;
};

// Walked in this order; only the Video for Windows plug-in ships with the system.
constexpr GrabberPlugin grabberPlugins[] = {
    {"MIL5", "KvFGMIL5.dll"}, {"MIL6", "KvFGMIL6.dll"},         {"MIL7", "KvFGMIL7.dll"},
    {"MIL8", "KvFGMIL8.dll"}, {"FireWire", "KvFGFirewire.dll"}, {"VFW", "KvFGVideoForWindows.dll"},
};

// The device's library handle from the last KvInitDigitalIO.
void* digitalIOModule = nullptr;

}  // namespace

// A colon is required. Everything after the first colon becomes the parameters: "VFW:0" selects
// VFW and passes "0". The table name is compared ignoring case.
KvFrameGrabber* KvInitFrameGrabber(const char* text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return nullptr;
    const std::string name(text, colon);
    for (const GrabberPlugin& plugin : grabberPlugins) {
        if (strcasecmp(plugin.name, name.c_str()) != 0) continue;
        void* module = detail::LoadModule(plugin.library);
        if (module == nullptr) continue;
        auto init = reinterpret_cast<KvDLLInitFrameGrabberFun>(
            detail::ModuleSymbol(module, "KvDLLInitFrameGrabber"));
        if (init != nullptr) {
            if (KvFrameGrabber* grabber = init(colon + 1)) return grabber;
        }
        detail::CloseModule(module);
    }
    return nullptr;
}

// Each call overwrites the stored handle. Device "Relay" gives "KvDIORelay.dll", which LoadModule
// looks for as libKvDIORelay.so.
KvDigitalIO* KvInitDigitalIO(const char* device, const char* parameters) {
    // The device name becomes part of a file name: a separator in it would reach another folder.
    if (device == nullptr || std::strpbrk(device, "/\\") != nullptr) return nullptr;
    const std::string library = std::string("KvDIO") + device + ".dll";
    digitalIOModule = detail::LoadModule(library);
    if (digitalIOModule == nullptr) return nullptr;
    auto init = reinterpret_cast<KvDLLInitDigitalIOFun>(
        detail::ModuleSymbol(digitalIOModule, "KvDLLInitDigitalIO"));
    if (init == nullptr) return nullptr;
    // Null parameters are passed as empty text, so the entry point always gets a string.
    KvDigitalIO* io = init(parameters != nullptr ? parameters : "");
    if (io == nullptr) {
        detail::CloseModule(digitalIOModule);
        digitalIOModule = nullptr;
    }
    return io;
}
