// The user-interface language and the services library's string table (English and Spanish).
#pragma once

#include <cstdint>
#include <string>

// Windows primary language identifiers, and the thread language identifiers that go with them.
constexpr std::uint32_t KV_LANG_ENGLISH = 9;
constexpr std::uint32_t KV_LANG_SPANISH = 10;
constexpr std::uint32_t KV_LANG_FRENCH = 12;
constexpr std::uint32_t KV_THREAD_LANG_ENGLISH = 1033;
constexpr std::uint32_t KV_THREAD_LANG_SPANISH = 3082;
constexpr std::uint32_t KV_THREAD_LANG_FRENCH = 1036;

class KvMultiLanguage {
public:
    virtual ~KvMultiLanguage();

    // The language stored in the settings (read once, then cached). When none is stored, the
    // system's language (9, 10 or 12, else 9) is taken and written back.
    static std::uint32_t GetLanguage();
    // Makes the calling thread use the language for its texts.
    static void ActivateLanguage();
    // Stores the language for the next process; false when the settings cannot be written.
    static bool ChangeLanguage(std::uint32_t language);
    // The primary language of the system's default locale.
    static std::uint32_t GetSystemLanguage();

    static std::uint32_t m_ActiveLanguage;  // all bits set until read
    static const char* m_KeyName;           // settings section (the registry key it stands for)
    static const char* m_ValueName;         // "Language"
};

// The text of the active language; "POR TRADUCIR!" marks a text not yet translated.
const char* KvChooseStrLanguage(const char* spanish, const char* english, const char* french);

// Ids of the string table, which holds the texts of the services library and of the hosts
// (the host's ids start at KV_IDS_KVTERM).
constexpr unsigned KV_IDS_EXCEPTION = 1;         // "Exception"
constexpr unsigned KV_IDS_MISSING_QUOTE = 2;     // "\" is needed in the command line"
constexpr unsigned KV_IDS_NULL_OPTION = 3;       // "Null option in the command line"
constexpr unsigned KV_IDS_CREATE_DIRECTORY = 4;  // "Error creating directory %1"
// Attribute trees and files.
constexpr unsigned KV_IDS_NAME_NULL = 5;             // "The name cannot be null"
constexpr unsigned KV_IDS_UNKNOWN_TYPE = 6;          // "Unknown type"
constexpr unsigned KV_IDS_ATTRIB_SEARCH = 8;         // "Error searching in attribute %1"
constexpr unsigned KV_IDS_ATTRIB_NOT_FOUND = 10;     // "Attribute %1 not found"
constexpr unsigned KV_IDS_ATTRIB_CREATE = 11;        // "Error creating in attribute %1"
constexpr unsigned KV_IDS_ATTRIB_DUPLICATED = 12;    // "Attribute %1 duplicated"
constexpr unsigned KV_IDS_ATTRIB_INSERT = 13;        // "Error inserting in attribute %1"
constexpr unsigned KV_IDS_ATTRIB_CHILD = 14;         // "Attribute %1 child cannot be read"
constexpr unsigned KV_IDS_ATTRIB_WITHOUT_NAME = 15;  // "KvAttribTree without name"
constexpr unsigned KV_IDS_TYPE_ERROR = 16;           // "Type error"
constexpr unsigned KV_IDS_FILE_FORMAT = 17;          // "File format %1 erroneous %2"
constexpr unsigned KV_IDS_FILENAME_NEEDED = 18;      // "Filename is needed"
// Service images.
constexpr unsigned KV_IDS_CUT_BOUNDS = 20;      // "Cutting coordinates out of image bounds "
constexpr unsigned KV_IDS_IMAGE_WRITE = 22;     // "Error writing image %1"
constexpr unsigned KV_IDS_IMAGE_OPEN = 23;      // "Error reading image %1"
constexpr unsigned KV_IDS_IMAGE_READ = 24;      // "Error reading image"
constexpr unsigned KV_IDS_NOT_AN_IMAGE = 25;    // "It is not an image"
constexpr unsigned KV_IDS_IMAGE_FORMAT = 26;    // "Image format %1 not accepted"
constexpr unsigned KV_IDS_IMAGE_READ_BMP = 27;  // "Error reading image (in KvReadImageBMP)"
// The console host's texts (term/kvterm.h names them for the host).
constexpr unsigned KV_IDS_KVTERM = 1000;
constexpr unsigned KV_IDS_KVTERM_DUPLICATED_MODULE = KV_IDS_KVTERM + 2;
constexpr unsigned KV_IDS_KVTERM_NOT_FOUND = KV_IDS_KVTERM + 3;
constexpr unsigned KV_IDS_KVTERM_ENTRY_NOT_FOUND = KV_IDS_KVTERM + 4;
constexpr unsigned KV_IDS_KVTERM_COMMAND_LINE_ERROR = KV_IDS_KVTERM + 6;
constexpr unsigned KV_IDS_KVTERM_USE = KV_IDS_KVTERM + 7;
constexpr unsigned KV_IDS_KVTERM_USE_INTERPRETER = KV_IDS_KVTERM + 8;
constexpr unsigned KV_IDS_KVTERM_USE_PROJECT = KV_IDS_KVTERM + 9;
constexpr unsigned KV_IDS_KVTERM_FRAMEWORK_FAILED = KV_IDS_KVTERM + 10;

// The string of the table in the calling thread's language (English when it has no text in
// that language); an empty text for an unknown id.
const char* KvLoadString(unsigned id);
// The text with %1 and %2 replaced by the arguments (null leaves the marker as it is). The
// result is used as it stands, never as a format.
std::string KvFormatText(const char* text, const char* arg1 = nullptr, const char* arg2 = nullptr);
// KvFormatText of the string of the table.
std::string KvFormatString(unsigned id, const char* arg1 = nullptr, const char* arg2 = nullptr);

// The thread language identifier of the calling thread (KV_THREAD_LANG_ENGLISH, _SPANISH or
// _FRENCH): set by ActivateLanguage, else the system language's.
std::uint32_t KvThreadLanguage();
