/*
 * Builds the menu bars of the program's window kinds from one description and lists the commands
 * that views handle. It also turns "label|patterns|" filter strings into Qt's filter form. Build
 * chooses the items and their texts from the menu id and the language. Items are plain values made
 * by Command, Separator and Popup, and a popup holds its children. KvdeskOpenFilter joins the
 * filter strings from the string table, and KvdeskQtFilter converts such a string for Qt's file
 * dialogs.
 */
#include "desk/commands.h"

#include <QStringList>
#include <string>

#include "desk/strings.h"
#include "services/kernel/language.h"

namespace {

using Item = KvdeskMenuItem;

// The menus show a command's keys from its action (the accelerator table, Ctrl+G of the script
// editor); shortcut names only keys that a window handles itself, which no action carries.
Item Command(unsigned id, const char* label, const char* shortcut = "") {
    return {id, QString::fromUtf8(label), QString::fromUtf8(shortcut), {}};
}

// An all-empty item, with id 0 and no label or children, stands for a separator.
Item Separator() {
    return {};
}

// A popup carries id 0, and its items are what it opens.
Item Popup(const char* label, std::vector<Item> items) {
    return {0, QString::fromUtf8(label), {}, std::move(items)};
}

// The menus' texts: English, or Spanish (always for the display-book menu).
struct Labels {
    bool es;
    const char* operator()(const char* english, const char* spanish) const {
        return es ? spanish : english;
    }
};

std::vector<Item> Build(unsigned id, bool spanish) {
    const Labels t{spanish};
    // The id picks the window kind. An id matching none of these builds a non-main bar without the
    // find, palette, zoom or image menus.
    const bool main = id == 128, console = id == 130, image = id == 131, script = id == 132;
    const char* loadInterpreter = main ? t("Load interpreter", "Cargar interprete")
                                       : t("Load Interpreter", "Cargar Interprete");
    const char* saveProjectAs = t(console  ? "Save proyect as..."
                                  : script ? "Save projecto as..."
                                           : "Save project as...",
                                  "Guardar proyecto como...");
    const char* printSetup = t(console ? "Print s&etup..."
                               : image ? "P&rint Setup..."
                                       : "P&rint setup...",
                               "Con&figurar impresora...");
    const char* exit = t(console ? "E&xit" : "&Exit", "&Salir");
    const char* about =
        t(image ? "&About de Kvdesk..." : "&About Kvdesk...", "&Acerca de Kvdesk...");

    std::vector<Item> file{Command(ID_FILE_NEW, t("&New", "&Nuevo")),
                           Command(ID_FILE_OPEN, t("&Open...", "&Abrir..."))};
    // Only non-main windows get Close, Save and Save As.
    if (!main) {
        file.push_back(Command(ID_FILE_CLOSE, t("&Close", "&Cerrar")));
        file.push_back(Command(ID_FILE_SAVE, t("&Save", "&Guardar")));
        file.push_back(Command(ID_FILE_SAVE_AS, t("Save &As...", "Guardar &como...")));
    }
    file.push_back(Separator());
    file.push_back(Command(ID_OPEN_PROJECT, t("Open project", "Abrir proyecto")));
    file.push_back(Command(ID_SAVE_PROJECT, t("Save project", "Guardar proyecto")));
    file.push_back(Command(ID_SAVE_PROJECT_AS, saveProjectAs));
    file.push_back(Command(ID_LOAD_INTERPRETER, loadInterpreter));
    file.push_back(Separator());
    // The main window's file menu gets the two service switches, which have one text in both
    // languages, instead of Stop and the print items. Script windows also go without Stop.
    if (main) {
        file.push_back(Command(ID_SERVICE_ON, "Activar servicio de visualización"));
        file.push_back(Command(ID_SERVICE_OFF, "Desactivar servicio de visualización"));
        file.push_back(Separator());
    } else {
        if (!script) {
            file.push_back(Command(ID_STOP, "Stop"));
            file.push_back(Separator());
        }
        file.push_back(Command(ID_FILE_PRINT, t("&Print...", "&Imprimir...")));
        file.push_back(Command(ID_FILE_PRINT_PREVIEW, t("Print Pre&view", "&Vista preliminar")));
    }
    // Print setup, the recent-file item and Exit appear in every file menu.
    file.push_back(Command(ID_FILE_PRINT_SETUP, printSetup));
    file.push_back(Separator());
    file.push_back(Command(ID_FILE_MRU_FIRST, t("Recent File", "Archivo reciente")));
    file.push_back(Separator());
    file.push_back(Command(ID_APP_EXIT, exit));

    std::vector<Item> bar{Popup(t("&File", "&Archivo"), file)};
    // Edit is for non-main windows only. Redo, shown with Ctrl+Y, and the Find menu are for script
    // windows only.
    if (!main) {
        std::vector<Item> edit{Command(ID_EDIT_UNDO, t("&Undo", "&Deshacer"))};
        if (script) edit.push_back(Command(ID_EDIT_REDO, t("&Redo", "&Rehacer"), "Ctrl+Y"));
        edit.push_back(Separator());
        edit.push_back(Command(ID_EDIT_CUT, t("Cu&t", "Cor&tar")));
        edit.push_back(Command(ID_EDIT_COPY, t("&Copy", "&Copiar")));
        edit.push_back(Command(ID_EDIT_PASTE, t("&Paste", "&Pegar")));
        bar.push_back(Popup(t("&Edit", "&Edición"), edit));
        if (script)
            bar.push_back(Popup(
                t("&Find", "&Buscar"),
                {Command(ID_FIND, t("&Find...", "&Buscar...")),
                 Command(ID_REPLACE, t("&Replace...", "&Reemplazar...")),
                 Command(ID_FIND_NEXT, t("Find &next", "Buscar &siguiente")),
                 Command(ID_REPLACE_NEXT, t("Replace ne&xt", "Reemplazar si&guiente")), Separator(),
                 Command(ID_GOTO_LINE, t("&Go to line...", "&Ir a la línea..."))}));
    }
    bar.push_back(Popup(t("&View", "&Ver"),
                        {Command(ID_VIEW_TOOLBAR, t("&Toolbar", "&Barra de herramientas")),
                         Command(ID_VIEW_STATUS_BAR, t("&Status Bar", "Barra de &estado"))}));
    if (image || id == 138) {
        // The image and display-book views' commands (the book's menu is in Spanish); the book
        // view serves neither the palettes nor the flips.
        bar.push_back(Popup(t("&Palette", "&Paleta"),
                            {Command(ID_PALETTE_GREY, t("Grey Pallette", "Paleta de Grises")),
                             Command(ID_PALETTE_PSEUDOCOLOR, t("Pseudocolor 1", "Pseundocolor 1")),
                             Command(ID_PALETTE_THRESHOLD, "Threshold"),
                             Command(ID_PALETTE_THERMOGRAPHY, t("Thermography", "Termografia")),
                             Command(ID_PALETTE_SEPIA, "Sepia")}));
        std::vector<Item> steps;
        // Six magnifying steps take consecutive ids from ID_ZOOM_X1 and are labelled x1 to x6. The
        // five reductions are labelled /2 to /6.
        for (unsigned i = 0; i < 6; ++i)
            steps.push_back(Command(ID_ZOOM_X1 + i, ("Zoom x" + std::to_string(i + 1)).c_str()));
        steps.push_back(Separator());
        const unsigned reductions[] = {ID_ZOOM_DIV2, ID_ZOOM_DIV3, ID_ZOOM_DIV4, ID_ZOOM_DIV5,
                                       ID_ZOOM_DIV6};
        for (unsigned i = 0; i < 5; ++i)
            steps.push_back(Command(reductions[i], ("Zoom /" + std::to_string(i + 2)).c_str()));
        // The image window lists the steps directly, followed by fit, fit X and fit Y. The
        // display-book window has fit, an x1 item shown with Ctrl+Alt+0, and the steps in a
        // submenu; CGraphBookView::OnKeyDown handles both of those keys.
        if (image) {
            std::vector<Item> zoom = steps;
            zoom.push_back(Separator());
            zoom.push_back(
                Command(ID_ZOOM_FIT, t("Zoom To Fit Window", "Ajustar a la ventana"), "Ctrl+0"));
            zoom.push_back(
                Command(ID_ZOOM_FIT_X, t("Zoom To Fit Window X", "Ajustar a la ventana X")));
            zoom.push_back(
                Command(ID_ZOOM_FIT_Y, t("Zoom to Fit Window Y", "Ajustar a la ventana Y")));
            bar.push_back(Popup("&Zoom", zoom));
        } else {
            bar.push_back(
                Popup("&Zoom", {Command(ID_ZOOM_FIT, "Ajustar a la ventana", "CTRL+0"),
                                Command(ID_ZOOM_X1, "Zoom a Pixel imagen (x1)", "CTRL+ALT+0"),
                                Popup("Zoom x", steps)}));
        }
        bar.push_back(Popup(t("&Image", "&Imagen"),
                            {Command(ID_COPY_COORDINATES, "Copiar coordenadas"),
                             Command(ID_COPY_VALUE, "Copiar valor"), Separator(),
                             Command(ID_FLIP_VERTICAL, "Voltear verticalmente"),
                             Command(ID_FLIP_HORIZONTAL, "Voltear horizontalmente")}));
    }
    // The Window menu is for non-main windows only.
    if (!main)
        bar.push_back(Popup(t("&Window", "Ve&ntana"),
                            {Command(ID_WINDOW_NEW, t("&New Window", "&Nueva ventana")),
                             Command(ID_WINDOW_CASCADE, t("&Cascade", "&Cascada")),
                             Command(ID_WINDOW_TILE, t("&Tile", "&Mosaico")),
                             Command(ID_WINDOW_ARRANGE, t("&Arrange Icons", "&Organizar iconos")),
                             Command(ID_WINDOW_SPLIT, t("S&plit", "&Dividir"))}));
    bar.push_back(
        Popup(t("&Help", "Ay&uda"), {Command(ID_HELP_KAVRION, t("Help Kavrion", "Ayuda Kavrion")),
                                     Separator(), Command(ID_APP_ABOUT, about)}));
    return bar;
}

}  // namespace

std::vector<KvdeskMenuItem> KvdeskMenu(unsigned resourceId) {
    // Every menu except the display-book menu follows the program's language setting.
    const bool spanish = resourceId == 138 || KvMultiLanguage::GetLanguage() == KV_LANG_SPANISH;
    return Build(resourceId, spanish);
}

const std::vector<unsigned>& KvdeskViewCommands() {
    // The list is built on the first call and kept in a static, so the returned reference stays
    // valid for the program's life. It holds 23 ids: the palette, zoom, copy and flip commands.
    static const std::vector<unsigned> ids = [] {
        std::vector<unsigned> list{ID_PALETTE_GREY,      ID_PALETTE_PSEUDOCOLOR,
                                   ID_PALETTE_THRESHOLD, ID_PALETTE_THERMOGRAPHY,
                                   ID_PALETTE_SEPIA,     ID_ZOOM_FIT,
                                   ID_ZOOM_FIT_X,        ID_ZOOM_FIT_Y,
                                   ID_ZOOM_DIV2,         ID_ZOOM_DIV3,
                                   ID_ZOOM_DIV4,         ID_ZOOM_DIV5,
                                   ID_ZOOM_DIV6,         ID_COPY_COORDINATES,
                                   ID_COPY_VALUE,        ID_FLIP_VERTICAL,
                                   ID_FLIP_HORIZONTAL};
        for (unsigned i = 0; i < 6; ++i) list.push_back(ID_ZOOM_X1 + i);
        return list;
    }();
    return ids;
}

QString KvdeskQtFilter(const std::string& filter) {
    // The string alternates labels and pattern lists. "Images (*.bmp;*.JPG)|*.bmp;*.JPG||" splits
    // into the label, its patterns and two empty parts.
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    // Pairs are read while both parts exist, and an empty label, such as the one from the trailing
    // "||", ends the list. A final label with no pattern part is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(';', Qt::SkipEmptyParts)) {
            // Each pattern appears in lower and upper case, without duplicates, so *.JPG yields
            // *.jpg and *.JPG. *.dll also brings *.so and *.SO.
            QStringList forms{pattern.toLower(), pattern.toUpper()};
            if (pattern.compare("*.dll", Qt::CaseInsensitive) == 0)
                forms << "*.so"
                      << "*.SO";
            for (const QString& form : forms)
                if (!patterns.contains(form)) patterns << form;
        }
        QString label = parts[i];
        // The label's own pattern list goes; Qt shows the one it matches with.
        const int open = label.lastIndexOf(" (");
        // The test open > 0 keeps a label that starts with " (". The example above becomes "Images
        // (*.bmp *.BMP *.jpg *.JPG)".
        if (open > 0) label.truncate(open);
        filters << label + " (" + patterns.join(' ') + ")";
    }
    // Qt separates filters with ";;".
    return filters.join(";;");
}

std::string KvdeskOpenFilter() {
    std::string filter;
    // Every string id from IDS_FILTER_KNOWN through IDS_FILTER_ALL is appended in order. The loop
    // expects the filter strings' ids to be consecutive.
    for (unsigned id = IDS_FILTER_KNOWN; id <= IDS_FILTER_ALL; ++id) filter += KvdeskString(id);
    return filter;
}
