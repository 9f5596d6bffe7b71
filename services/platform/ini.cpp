/*
 * Keeps an INI file as its text lines, so comments, blank lines and layout survive a load, edit
 * and save. Every lookup rescans the lines: a section runs from its "[name]" header to the next
 * header, names match ignoring case and the first match wins. Save writes through a replacing
 * file, so a failed save leaves the old file whole.
 */
#include "services/platform/ini.h"

#include "services/platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace detail {
namespace {

// Strips spaces, tabs, CR and LF at both ends; an all-blank line gives an empty string.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "[name]" gives name; anything else gives nothing.
std::optional<std::string> HeaderName(const std::string& line) {
    // "  [ Colors ] " gives "Colors"; "[]" gives an empty name.
    const std::string text = Trim(line);
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
    return Trim(text.substr(1, text.size() - 2));
}

bool CommentP(const std::string& text) {
    return text.empty() || text[0] == ';' || text[0] == '#';
}

// "key=value" splits into its trimmed parts; comments and lines without "=" give nothing.
std::optional<std::pair<std::string, std::string>> Entry(const std::string& line) {
    const std::string text = Trim(line);
    if (CommentP(text)) return std::nullopt;
    // Only the first "=" splits: "a=b=c" gives key "a" and value "b=c".
    const std::size_t equal = text.find('=');
    if (equal == std::string::npos) return std::nullopt;
    return std::make_pair(Trim(text.substr(0, equal)), Trim(text.substr(equal + 1)));
}

bool MakeFolders(const std::string& folder) {
    // Makes each prefix ending before a slash, then the whole folder: "/a/b" tries "/a", then
    // "/a/b"; one that exists already is passed over.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) return true;
    }
}

}  // namespace
}  // namespace detail

bool KvIniFile::Load(const std::string& path) {
    // Cleared first, so a file that cannot be opened leaves no lines; one trailing CR per line is
    // dropped below so CRLF files read like LF ones.
    m_Lines.clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_Lines.push_back(line);
    }
    return true;
}

bool KvIniFile::Save(const std::string& path) const {
    const std::size_t slash = path.rfind('/');
    // A bare name or a file in the root has no folder to make.
    if (slash != std::string::npos && slash > 0 && !detail::MakeFolders(path.substr(0, slash))) {
        return false;
    }
    std::string text;
    // Each line ends in LF, so a CRLF file is saved with LF endings.
    for (const std::string& line : m_Lines) {
        text += line;
        text += '\n';
    }
    std::string error;
    return detail::ReplaceFile(path, text.data(), text.size(), error);
}

std::size_t KvIniFile::FindSection(const std::string& section) const {
    // Get, Set and Remove never reach a later section of the same name, and lines before any
    // header belong to no section.
    for (std::size_t i = 0; i < m_Lines.size(); ++i) {
        const auto name = detail::HeaderName(m_Lines[i]);
        if (name && detail::SameName(*name, section)) return i;
    }
    return std::string::npos;
}

std::size_t KvIniFile::SectionEnd(std::size_t header) const {
    // For "[a]", "x=1", "", "[b]" and header 0 this gives 3.
    std::size_t i = header + 1;
    while (i < m_Lines.size() && !detail::HeaderName(m_Lines[i])) ++i;
    return i;
}

std::size_t KvIniFile::FindKey(std::size_t header, const std::string& key) const {
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        const auto entry = detail::Entry(m_Lines[i]);
        // A commented-out key gives no entry, so it never matches.
        if (entry && detail::SameName(entry->first, key)) return i;
    }
    return std::string::npos;
}

std::optional<std::string> KvIniFile::Get(const std::string& section,
                                          const std::string& key) const {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return std::nullopt;
    const std::size_t line = FindKey(header, key);
    if (line == std::string::npos) return std::nullopt;
    // FindKey returns only lines Entry accepts, so the value is there.
    return detail::Entry(m_Lines[line])->second;
}

std::string KvIniFile::Get(const std::string& section, const std::string& key,
                           const std::string& fallback) const {
    return Get(section, key).value_or(fallback);
}

void KvIniFile::Set(const std::string& section, const std::string& key, const std::string& value) {
    std::size_t header = FindSection(section);
    if (header == std::string::npos) {
        m_Lines.push_back("[" + section + "]");
        header = m_Lines.size() - 1;
    }
    const std::size_t line = FindKey(header, key);
    if (line != std::string::npos) {
        // Rewritten as key=value without spaces, in the caller's spelling of the key.
        m_Lines[line] = key + "=" + value;
        return;
    }
    // After the section's last entry, so trailing blank lines stay between sections.
    std::size_t at = SectionEnd(header);
    while (at > header + 1 && detail::Trim(m_Lines[at - 1]).empty()) --at;
    m_Lines.insert(m_Lines.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + value);
}

bool KvIniFile::Remove(const std::string& section, const std::string& key) {
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return false;
    const std::size_t line = FindKey(header, key);
    if (line == std::string::npos) return false;
    // Only the first match goes; a duplicate key below it becomes the one Get finds.
    m_Lines.erase(m_Lines.begin() + static_cast<std::ptrdiff_t>(line));
    return true;
}

std::vector<std::string> KvIniFile::Sections() const {
    std::vector<std::string> names;
    for (const std::string& line : m_Lines) {
        if (auto name = detail::HeaderName(line)) names.push_back(*name);
    }
    return names;
}

std::vector<std::string> KvIniFile::Keys(const std::string& section) const {
    std::vector<std::string> keys;
    const std::size_t header = FindSection(section);
    if (header == std::string::npos) return keys;
    const std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (auto entry = detail::Entry(m_Lines[i])) keys.push_back(entry->first);
    }
    return keys;
}

std::string KvIniRead(const std::string& path, const std::string& section, const std::string& key,
                      const std::string& fallback) {
    KvIniFile file;
    file.Load(path);
    return file.Get(section, key, fallback);
}

bool KvIniWrite(const std::string& path, const std::string& section, const std::string& key,
                const std::string& value) {
    KvIniFile file;
    // Load's result is ignored: a missing file starts empty and Save creates it.
    file.Load(path);
    file.Set(section, key, value);
    return file.Save(path);
}
