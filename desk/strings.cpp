/*
 * Maps the shell's resource numbers to texts. SharedText is asked first and serves three ids from
 * the services library's table. Every other id is found by a linear scan of kTexts, whose rows
 * give an English and a Spanish text, and the column is picked from the kernel's language on each
 * call. An id found in neither place gives an empty string, and KvdeskFormat runs the looked-up
 * text through KvFormatText with one argument.
 */
#include "desk/strings.h"

#include "services/kernel/language.h"

namespace {

// One row per id; both texts are string literals, so the pointers handed to callers stay valid for
// the whole run.
struct Text {
    unsigned id;
    const char* english;  // null: the text exists in Spanish only, and both languages show it
    const char* spanish;
};

// Texts shared with the console host come from the services library's table.
const char* SharedText(unsigned id) {
    // None of these three ids has a row in kTexts, so when KvLoadString yields null the lookup
    // ends in the empty string.
    switch (id) {
        case IDS_DUPLICATED_MODULE:
            return KvLoadString(KV_IDS_KVTERM_DUPLICATED_MODULE);
        case IDS_MODULE_NOT_FOUND:
            return KvLoadString(KV_IDS_KVTERM_NOT_FOUND);
        case IDS_ENTRY_NOT_FOUND:
            return KvLoadString(KV_IDS_KVTERM_ENTRY_NOT_FOUND);
        default:
            return nullptr;
    }
}

// The scan returns the first row with a matching id, so a repeated id would leave its later rows
// unused; otherwise row order carries no meaning. The four quality levels are consecutive ids from
// IDS_JPEG_LOW: IDS_JPEG_LOW + 2 (61714) gives "High" or "Alta". The 57344 row has no enumerator
// and shares the main title's texts.
constexpr Text kTexts[] = {
    {IDS_OLE_INIT_FAILED,
     "OLE initialization error. Find out about having the correct version of OLE libraries.",
     "Error de inicialización OLE. Cerciórese de tener la versión correcta de las bibliotecas "
     "OLE."},
    {IDS_MAIN_TITLE, "Kvdesk", "Kvdesk"},
    {57344, "Kvdesk", "Kvdesk"},
    {IDS_IDLE_MESSAGE, "For help, press F1", "Para obtener ayuda presione F1"},
    {IDS_INDICATOR_CAPS, "MAY", "MAY"},
    {IDS_INDICATOR_NUM, "NUM", "NUM"},
    {IDS_INDICATOR_SCRL, "DESP", "DESP"},
    {IDS_KEY_MACRO_LOAD_INIT, "Load init\r", "Load init\r"},
    {IDS_STOP_FAILED, "CTRLBreak cannot stop the thread", "CTRLBreak no puede parar el Thread"},
    {IDS_SCINTILLA_MISSING, "The Scintilla DLL could not be loaded.",
     "The Scintilla DLL no se puede cargar."},
    {IDS_PROJECT_FILTER, "Projects (*.KDP)|*.KDP|All Files (*.*)|*.*||",
     "Proyectos (*.KDP)|*.KDP|Todos los ficheros (*.*)|*.*||"},
    {IDS_NO_ACTIVE_DOCUMENT, "No active document for WindowNew command2\n",
     "No hay documento activo para WindowNew command2\n"},
    {IDS_FRAME_FAILED, "Failed to create new frame\n", "Error al crear un nuevo frame\n"},
    {IDS_INTERPRETER_FILTER, "Interpreters (*.DLL)|*.DLL|All Files (*.*)|*.*||",
     "Interpretes (*.DLL)|*.DLL|Todos los ficheros (*.*)|*.*||"},
    {IDS_COMMAND_WINDOW, " Command Window", " Command Window"},
    {IDS_NOT_DEFINED_MESSAGE, "Not defined message", "Mensaje no definido"},
    {IDS_FILTER_KNOWN,
     "Known files (*.mvl,*.mvm,*.lsp,*.im,*.bmp,*.jpeg,*.jpg,*.tiff,*.tif,*.png,*.kdp,*.dll)|"
     "*.mvl;*.mvm;*.lsp;*.im;*.bmp;*.jpeg;*.jpg;*.tiff;*.tif;*.png;*.kdp;*.dll|",
     "Ficheros conocidos (*.mvl,*.mvm,*.lsp,*.im,*.bmp,*.jpeg,*.jpg,*.tiff,*.tif,*.png,*.kdp,"
     "*.dll)|*.mvl;*.mvm;*.lsp;*.im;*.bmp;*.jpeg;*.jpg;*.tiff;*.tif;*.png;*.kdp;*.dll|"},
    {IDS_FILTER_MORVEL, "Morvel (*.mvl,*.mvm)|*.mvl;*.mvm|", "Morvel (*.mvl,*.mvm)|*.mvl;*.mvm|"},
    {IDS_FILTER_LISP, "LISP (*.lsp)|*.lsp|", "LISP (*.lsp)|*.lsp|"},
    {IDS_FILTER_IMAGES,
     "Images (*.im,*.bmp,*.jpeg,*.jpg,*.tiff,*.tif,*.png)|*.im;*.bmp;*.jpeg;*.jpg;*.tiff;*.tif;"
     "*.png|",
     "Imágenes (*.im,*.bmp,*.jpeg,*.jpg,*.tiff,*.tif,*.png)|*.im;*.bmp;*.jpeg;*.jpg;*.tiff;*.tif;"
     "*.png|"},
    {IDS_FILTER_PROJECTS, "Projects (*.KDP)|*.KDP|", "Proyectos (*.KDP)|*.KDP|"},
    {IDS_FILTER_INTERPRETERS, "Interpreters (*.DLL)|*.DLL|", "Interpretes (*.DLL)|*.DLL|"},
    {IDS_FILTER_ALL, "All Files (*.*)|*.*||", "Todos los ficheros (*.*)|*.*||"},
    {IDS_LINE_OUT_OF_RANGE, "Número de línea fuera de rango", "Número de línea fuera de rango"},
    {IDS_GOTO_LINE_LABEL, "Line", "Linea"},
    {IDS_GOTO_TITLE, "Goto", "Ir a"},
    {IDS_ACCEPT, "Accept", "Aceptar"},
    {IDS_CANCEL, "Cancel", "Cancelar"},
    {IDS_ONLY_ONE_IMAGE, "Only one image could be stored in %1",
     "Sólo se puede guardar una imagen en %1"},
    {IDS_NO_VIEW_TO_SEARCH, "There is no view where to search", "No hay una vista donde buscar"},
    {IDS_EMPTY_SEARCH, "Empty string could not be searched", "No se puede buscar el string vacio"},
    {IDS_RANGE_NOT_IMPLEMENTED, "Range not implemented", "Alcance no implementado"},
    {IDS_TEXT_NOT_FOUND, "Text not found", "Texto no encontrado"},
    {IDS_NO_VIEW_TO_REPLACE, "There is no view where to replace",
     "No hay una vista donde remplazar"},
    {IDS_NOTHING_TO_REPLACE, "There is nothing marked to replace",
     "No hay nada marcado para remplazar"},
    {IDS_SEARCH_TITLE, "Search or replace", "Buscar o reemplazar"},
    {IDS_SEARCH_LABEL, "Search", "Buscar"},
    {IDS_REPLACE_LABEL, "Replace with", "Reemplazar con"},
    {IDS_CONDITIONS, "Conditions", "Condiciones"},
    {IDS_RANGE, "Range", "Alcance"},
    {IDS_MATCH_CASE, "Lower and upper case", "Mayúsculas y minúsculas"},
    {IDS_WHOLE_WORD, "Complete word", "Palabra completa"},
    {IDS_REGULAR_EXPRESSION, "Regular Expression", "Expresion Regular"},
    {IDS_RANGE_SELECTION, "Selection", "Selección"},
    {IDS_RANGE_DOCUMENT_REST, "Documento rest", "Resto documento"},
    {IDS_RANGE_ACTIVE_DOCUMENT, "Active document", "Documento activo"},
    {IDS_RANGE_ALL_DOCUMENTS, "All documents", "Todos los documentos"},
    {IDS_REPLACE, "Replace", "Reemplazar"},
    {IDS_REPLACE_AND_NEXT, "Replace and next", "Reemplazar y siguiente"},
    {IDS_REPLACE_AND_PREVIOUS, "Replace  anterior", "Reemplazar y anterior"},
    {IDS_REPLACE_ALL, "Reemplazar todos", "Reemplazar todos"},
    {IDS_CLOSE, "Cerrar", "Cerrar"},
    {IDS_FIND_PREVIOUS, "Buscar Anterior", "Buscar Anterior"},
    {IDS_FIND_NEXT, "Buscar siguiente", "Buscar siguiente"},
    {IDS_ABOUT_TITLE, "Acerca de Kvdesk", "Acerca de Kvdesk"},
    {IDS_ABOUT_VERSION, "Kvdesk Version 1.0", "Kvdesk Versión 1.0"},
    {IDS_ABOUT_SECOND_LINE, "Machine-vision development environment",
     "Entorno de desarrollo de visión artificial"},
    {IDS_JPEG_TITLE, "JPEG Options", "Opciones de JPEG"},
    {IDS_JPEG_GROUP, "Image Options", "Opciones de imágen"},
    {IDS_JPEG_QUALITY, "Quality", "Calidad"},
    {IDS_JPEG_BIG_FILE, "Big file", "Archivo grande"},
    {IDS_JPEG_SMALL_FILE, "Small file", "Archivo pequeño"},
    {IDS_JPEG_LOW, "Low", "Baja"},
    {IDS_JPEG_LOW + 1, "Medium", "Mediana"},
    {IDS_JPEG_LOW + 2, "High", "Alta"},
    {IDS_JPEG_LOW + 3, "Maximum", "Máxima"},
};

}  // namespace

const char* KvdeskString(unsigned id) {
    if (const char* shared = SharedText(id)) return shared;
    // The language is read on every call, so a change applies only to later lookups; texts a
    // window fetched when it was built keep the earlier language.
    const bool spanish = KvMultiLanguage::GetLanguage() == KV_LANG_SPANISH;
    for (const Text& text : kTexts)
        if (text.id == id) return spanish || text.english == nullptr ? text.spanish : text.english;
    // An unknown id returns an empty literal, never null, so callers can pass the result on
    // without a check.
    return "";
}

// The text is looked up in the current language first; the result is a std::string that owns its
// characters.
std::string KvdeskFormat(unsigned id, const char* argument) {
    return KvFormatText(KvdeskString(id), argument);
}
