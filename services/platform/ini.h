// A small INI file reader and writer standing in for the private-profile and registry calls
// (Kvbase.ini, the language setting). Sections and keys match without regard to case, as the
// profile calls did; comments, blank lines and the order of entries survive a rewrite.
#pragma once

#include <optional>
#include <string>
#include <vector>

class KvIniFile {
public:
    KvIniFile() = default;

    // Reads the file; false (and an empty file) when it cannot be read.
    bool Load(const std::string& path);
    // Writes to a temporary file beside the target and renames it over the target; creates the
    // missing folders. False when any step fails (the target is then unchanged).
    bool Save(const std::string& path) const;

    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    std::string Get(const std::string& section, const std::string& key,
                    const std::string& fallback) const;
    // Replaces the key's value, or adds the key (and the section) when missing.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    // Removes the key; false when it was not there.
    bool Remove(const std::string& section, const std::string& key);

    std::vector<std::string> Sections() const;
    std::vector<std::string> Keys(const std::string& section) const;

private:
    // Index of the section's header line, or npos; the section runs until the next header.
    std::size_t FindSection(const std::string& section) const;
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, const std::string& key) const;

    std::vector<std::string> m_Lines;
};

// The usual one-shot forms over a file path.
std::string KvIniRead(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback);
bool KvIniWrite(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value);
