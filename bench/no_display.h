// No display server for the operations that open windows as they work: the windows are built
// and then skipped, as they are when nothing serves them (an empty SERVER and RUN in the link's
// settings, and no in-process server bound).
#pragma once

#include <filesystem>
#include <fstream>

#include "services/kernel/display_link.h"

namespace kvbench {

inline void NoDisplayServer() {
    static const bool done = [] {
        const std::filesystem::path ini =
            std::filesystem::temp_directory_path() / "kvbench_no_display.ini";
        std::ofstream(ini) << "[TCP_DISPLAY_SERVER]\nSERVER=\nRUN=\n";
        detail::SetDisplayLinkIniPath(ini.string());
        KvDisconnectIOServer();
        return true;
    }();
    (void)done;
}

}  // namespace kvbench
