// A temporary folder for a test's files, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Owns one fresh directory. Copying is deleted so that only one object ever removes it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/morvelXXXXXX";
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array.
        m_Path = mkdtemp(pattern);
    }
    // Removes the folder and its contents when the object dies.
    ~TempFolder() { std::filesystem::remove_all(m_Path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return m_Path + "/" + name; }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void Write(const std::string& path, const std::string& bytes) {
        // The temporary stream is flushed and closed at the end of this statement.
        std::ofstream(path, std::ios::binary) << bytes;
    }

private:
    std::string m_Path;
};
