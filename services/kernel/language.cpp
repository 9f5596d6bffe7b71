/*
 * Chooses the language for user-visible text, and looks up and fills in translated strings. The
 * process-wide language is read once from an INI settings file under the user's config folder. If
 * no setting is stored, it falls back to the environment's locale and writes that value back. The
 * result is cached in m_ActiveLanguage, and KvChooseStrLanguage picks among caller-given texts by
 * it. Separately, each thread keeps its own language id, which KvLoadString uses to pick a column
 * of the table, and KvFormatString fills %1 and %2 into the text it returns.
 */
#include "services/kernel/language.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "services/kernel/exception.h"
#include "services/platform/ini.h"

namespace detail {
namespace {

// A text equal to this marker counts as missing, the same as null, and it is returned when no text
// is available.
constexpr const char* kUntranslated = "POR TRADUCIR!";

struct StringEntry {
    unsigned id;
    const char* english;
    const char* spanish;
};

// The string table. Texts that carry %1/%2 are filled with KvFormatString.
constexpr StringEntry kStrings[] = {
    {KV_IDS_EXCEPTION, "Exception", "Excepción"},
    {KV_IDS_MISSING_QUOTE, "\" is needed in the command line", "Falta \" en linea de comandos"},
    {KV_IDS_NULL_OPTION, "Null option in the command line", "Opción nula en linea de comandos"},
    {KV_IDS_CREATE_DIRECTORY, "Error creating directory %1", "Error creando directorio %1"},
    {KV_IDS_NAME_NULL, "The name cannot be null", "El nombre no puede ser nulo"},
    {KV_IDS_UNKNOWN_TYPE, "Unknown type", "Tipo desconcido"},
    {KV_IDS_ATTRIB_SEARCH, "Error searching in attribute %1",
     "No se puede buscar en el atributo %1"},
    {KV_IDS_ATTRIB_NOT_FOUND, "Attribute %1 not found", "%1 atributo no encontrado"},
    {KV_IDS_ATTRIB_CREATE, "Error creating in attribute %1", "No se puede crear en el atributo %1"},
    {KV_IDS_ATTRIB_DUPLICATED, "Attribute %1 duplicated", "Atributo %1 duplicado"},
    {KV_IDS_ATTRIB_INSERT, "Error inserting in attribute %1",
     "No se puede insertar en el atributo %1"},
    {KV_IDS_ATTRIB_CHILD, "Attribute %1 child cannot be read",
     "No se pueden leer hijos del atributo %1"},
    {KV_IDS_ATTRIB_WITHOUT_NAME, "KvAttribTree without name", "KvAttribTree sin nombre"},
    {KV_IDS_TYPE_ERROR, "Type error", "Error de tipo"},
    {KV_IDS_FILE_FORMAT, "File format %1 erroneous %2", "Formato del fichero %1 erroneo %2"},
    {KV_IDS_FILENAME_NEEDED, "Filename is needed", "Falta el nombre del fichero"},
    {KV_IDS_CUT_BOUNDS, "Cutting coordinates out of image bounds ",
     "Coordenadas de corte fuera de la imagen"},
    {KV_IDS_IMAGE_WRITE, "Error writing image %1", "No se ha podido escribir la imagen %1"},
    {KV_IDS_IMAGE_OPEN, "Error reading image %1", "No se ha podido leer la imagen %1"},
    {KV_IDS_IMAGE_READ, "Error reading image", "No se puede leer la imagen"},
    {KV_IDS_NOT_AN_IMAGE, "It is not an image", "No es una imagen"},
    {KV_IDS_IMAGE_FORMAT, "Image format %1 not accepted", "Formato no aceptado de la imagen %1"},
    {KV_IDS_IMAGE_READ_BMP, "Error reading image (in KvReadImageBMP)",
     "Error de lectura de la imagen en KvReadImageBMP"},
    // Kvterm.
    {KV_IDS_KVTERM_DUPLICATED_MODULE, "Duplicated reading of module %1",
     "Lectura duplicada del módulo %1"},
    {KV_IDS_KVTERM_NOT_FOUND, "%1 not found", "%1 no encontrado"},
    {KV_IDS_KVTERM_ENTRY_NOT_FOUND, "KvdeskMainInterpreterLoop not found in %1",
     "KvdeskMainInterpreterLoop no encontrado en %1"},
    {KV_IDS_KVTERM_COMMAND_LINE_ERROR, "Error in command line", "Error en la linea de commandos"},
    {KV_IDS_KVTERM_USE, "Use of Kvterm:", "Uso de Kvterm:"},
    {KV_IDS_KVTERM_USE_INTERPRETER, "   Kvterm Interpreter.dll ...",
     "   Kvterm Interpreter.dll ..."},
    {KV_IDS_KVTERM_USE_PROJECT, "Kvterm project.kdp", "Kvterm project.kdp"},
    {KV_IDS_KVTERM_FRAMEWORK_FAILED, "Fatal error: MFC initialization failed",
     "Error Grave: fallo en la inicialización de las MFC"},
};

// This is thread_local, so ActivateLanguage on one thread does not change what KvLoadString
// returns on another.
thread_local std::uint32_t threadLanguage = 0;  // 0: not chosen on this thread

std::uint32_t ThreadIdOf(std::uint32_t language) {
    switch (language) {
        case KV_LANG_SPANISH:
            return KV_THREAD_LANG_SPANISH;
        case KV_LANG_FRENCH:
            return KV_THREAD_LANG_FRENCH;
        default:
            return KV_THREAD_LANG_ENGLISH;
    }
}

// The language setting's file: the stand-in for the registry key of the current user.
std::string SettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home != nullptr ? home : "") + "/.config";
    }
    return folder + "/Halvex/Varokel/Settings.ini";
}

constexpr const char* kSection = "Settings";

// Returns nothing when the file does not load, or when the value is missing, empty or has trailing
// characters. strtoul with base 0 accepts decimal, 0x hexadecimal and leading-0 octal, so "1034"
// and "0x40A" give the same number.
std::optional<std::uint32_t> ReadLanguage() {
    KvIniFile settings;
    if (!settings.Load(SettingsPath())) return std::nullopt;
    const auto text = settings.Get(kSection, KvMultiLanguage::m_ValueName);
    if (!text || text->empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, 0);
    if (*end != '\0') return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace
}  // namespace detail

// All bits set means nothing has been read yet.
std::uint32_t KvMultiLanguage::m_ActiveLanguage = 0xFFFFFFFFu;
const char* KvMultiLanguage::m_KeyName = "Software\\Halvex\\Varokel\\Settings\\";
const char* KvMultiLanguage::m_ValueName = "Language";

KvMultiLanguage::~KvMultiLanguage() = default;

// A stored value is cached without a range check. Only the environment fallback is narrowed to the
// three languages and written to the file, so later runs read it from there. A failed write is
// ignored.
std::uint32_t KvMultiLanguage::GetLanguage() {
    if (m_ActiveLanguage != 0xFFFFFFFFu) return m_ActiveLanguage;
    std::uint32_t language;
    if (const auto stored = detail::ReadLanguage()) {
        language = *stored;  // a stored value is used as it is
    } else {
        language = GetSystemLanguage();
        if (language != KV_LANG_ENGLISH && language != KV_LANG_SPANISH &&
            language != KV_LANG_FRENCH) {
            language = KV_LANG_ENGLISH;
        }
        ChangeLanguage(language);
    }
    m_ActiveLanguage = language;
    return language;
}

// For a value outside the three languages, it shows a verify box and then uses the environment's
// language for this thread.
void KvMultiLanguage::ActivateLanguage() {
    const std::uint32_t language = GetLanguage();
    if (language != KV_LANG_ENGLISH && language != KV_LANG_SPANISH && language != KV_LANG_FRENCH) {
        KvVerifyFun("0", __FILE__, __LINE__, nullptr);
        detail::threadLanguage = detail::ThreadIdOf(GetSystemLanguage());
        return;
    }
    detail::threadLanguage = detail::ThreadIdOf(language);
}

// Writes the number in decimal. It leaves m_ActiveLanguage alone, so the running process keeps its
// cached language.
bool KvMultiLanguage::ChangeLanguage(std::uint32_t language) {
    return KvIniWrite(detail::SettingsPath(), detail::kSection, m_ValueName,
                      std::to_string(language));
}

// The first non-empty variable of the three decides. A value starting with "es", such as
// es_ES.UTF-8, gives Spanish; anything else gives English, so French never comes from here.
std::uint32_t KvMultiLanguage::GetSystemLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || value[0] == '\0') continue;
        return std::strncmp(value, "es", 2) == 0 ? KV_LANG_SPANISH : KV_LANG_ENGLISH;
    }
    return KV_LANG_ENGLISH;
}

// Tries the active language's text, then English, then Spanish, then the marker. For example, with
// French active and french null, english is returned; if english is also the marker, spanish is
// returned.
const char* KvChooseStrLanguage(const char* spanish, const char* english, const char* french) {
    const auto untranslated = [](const char* text) {
        return text == nullptr || std::strcmp(text, detail::kUntranslated) == 0;
    };
    const char* choice;
    switch (KvMultiLanguage::GetLanguage()) {
        case KV_LANG_SPANISH:
            choice = spanish;
            break;
        case KV_LANG_ENGLISH:
            choice = english;
            break;
        case KV_LANG_FRENCH:
            choice = french;
            break;
        default:
            choice = detail::kUntranslated;
            break;
    }
    if (untranslated(choice)) choice = english;
    if (untranslated(choice)) choice = spanish;
    return choice != nullptr ? choice : detail::kUntranslated;
}

// Without ActivateLanguage on this thread, it takes the environment's language, not the stored
// setting.
std::uint32_t KvThreadLanguage() {
    if (detail::threadLanguage == 0) {
        detail::threadLanguage = detail::ThreadIdOf(KvMultiLanguage::GetSystemLanguage());
    }
    return detail::threadLanguage;
}

// An unknown id gives an empty string. Only Spanish threads get the Spanish column, so French
// threads get English.
const char* KvLoadString(unsigned id) {
    for (const detail::StringEntry& entry : detail::kStrings) {
        if (entry.id == id)
            return KvThreadLanguage() == KV_THREAD_LANG_SPANISH ? entry.spanish : entry.english;
    }
    return "";
}

// A null argument leaves its %1 or %2 as it is, and any other % passes through unchanged. Inserted
// text is not scanned again. For example, "Attribute %1 not found" with arg1 "x" gives "Attribute
// x not found".
std::string KvFormatText(const char* text, const char* arg1, const char* arg2) {
    std::string result;
    for (const char* c = text; *c != '\0'; ++c) {
        if (c[0] == '%' && (c[1] == '1' || c[1] == '2')) {
            const char* arg = c[1] == '1' ? arg1 : arg2;
            if (arg != nullptr) {
                result += arg;
                ++c;
                continue;
            }
        }
        result += *c;
    }
    return result;
}

std::string KvFormatString(unsigned id, const char* arg1, const char* arg2) {
    return KvFormatText(KvLoadString(id), arg1, arg2);
}
