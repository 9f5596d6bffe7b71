/*
 * Holds the console host's texts in English and Spanish and looks each one up by id. The Spanish
 * text is returned only when the thread's language equals spanishThreadLanguage. KvtermFormat puts
 * the argument into whichever text was chosen.
 */
#include <iterator>

#include "services/language.h"
#include "term/kvterm.h"

namespace {

struct KvtermText {
    KvtermStringId id;
    const char* english;
    const char* spanish;
};

// Searched in order by id; an id missing from the table makes KvtermString return the empty
// string.
constexpr KvtermText texts[] = {
    {IDS_DUPLICATED_MODULE, "Duplicated reading of module %1", "Lectura duplicada del módulo %1"},
    {IDS_NOT_FOUND, "%1 not found", "%1 no encontrado"},
    {IDS_ENTRY_NOT_FOUND, "KvdeskMainInterpreterLoop not found in %1",
     "KvdeskMainInterpreterLoop no encontrado en %1"},
    {IDS_COMMAND_LINE_ERROR, "Error in command line", "Error en la linea de commandos"},
    {IDS_USE, "Use of Kvterm:", "Uso de Kvterm:"},
    {IDS_USE_INTERPRETER, "   Kvterm Interpreter.dll ...", "   Kvterm Interpreter.dll ..."},
    {IDS_USE_PROJECT, "Kvterm project.kdp", "Kvterm project.kdp"},
    {IDS_FRAMEWORK_FAILED, "Fatal error: MFC initialization failed",
     "Error Grave: fallo en la inicialización de las MFC"},
};

constexpr std::uint32_t spanishThreadLanguage = 3082;

}  // namespace

const char* KvtermString(KvtermStringId id) {
    // The host picks no language of its own: the process's language decides.
    const bool spanish = KvThreadLanguage() == spanishThreadLanguage;
    for (const KvtermText& text : texts)
        if (text.id == id) return spanish ? text.spanish : text.english;
    return "";
}

std::string KvtermFormat(KvtermStringId id, const char* argument) {
    // The text is chosen first, so the argument goes into the template that matches the language.
    return KvFormatText(KvtermString(id), argument);
}
