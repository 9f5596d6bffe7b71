// Kvdesk's commands (the resource command ids), their labels in English and Spanish, the menus
// of each template, and the file filters of the file dialogs.
#pragma once

#include <QString>
#include <string>
#include <vector>

enum KvdeskCommand : unsigned {
    ID_OPEN_PROJECT = 32772,
    ID_SAVE_PROJECT = 32773,
    ID_SAVE_PROJECT_AS = 32774,
    ID_LOAD_INTERPRETER = 32776,
    ID_STOP = 32777,
    ID_PALETTE_GREY = 32775,
    ID_PALETTE_PSEUDOCOLOR = 32779,
    ID_PALETTE_THRESHOLD = 32780,
    ID_PALETTE_THERMOGRAPHY = 32781,
    ID_PALETTE_SEPIA = 32782,
    ID_ZOOM_X1 = 32784,  // .. ID_ZOOM_X1 + 5: zoom x6
    ID_HELP_KAVRION = 32791,
    ID_FIND = 32792,
    ID_REPLACE = 32793,
    ID_FIND_NEXT = 32794,
    ID_REPLACE_NEXT = 32795,
    ID_GOTO_LINE = 32796,
    ID_ZOOM_FIT = 32798,
    ID_ZOOM_FIT_X = 32799,
    ID_ZOOM_FIT_Y = 32800,
    ID_SERVICE_ON = 32801,
    ID_SERVICE_OFF = 32803,
    ID_ZOOM_DIV2 = 32807,
    ID_ZOOM_DIV3 = 32808,
    ID_ZOOM_DIV4 = 32809,
    ID_ZOOM_DIV5 = 32813,
    ID_ZOOM_DIV6 = 32814,
    ID_COPY_COORDINATES = 32817,
    ID_COPY_VALUE = 32818,
    ID_FLIP_VERTICAL = 32819,
    ID_FLIP_HORIZONTAL = 32820,
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE = 57603,
    ID_FILE_SAVE_AS = 57604,
    ID_FILE_PRINT_SETUP = 57606,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,  // prints without the dialog; no menu shows it
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_FILE_MRU_FIRST = 57616,
    ID_EDIT_COPY = 57634,
    ID_EDIT_CUT = 57635,
    ID_EDIT_PASTE = 57637,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_WINDOW_NEW = 57648,
    ID_WINDOW_ARRANGE = 57649,
    ID_WINDOW_CASCADE = 57650,
    ID_WINDOW_TILE = 57651,
    ID_WINDOW_SPLIT = 57653,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_CONTEXT_HELP = 57669,
    ID_HELP = 57670,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
};

// A menu item: a command, a separator (id 0, no popup) or a popup of items.
struct KvdeskMenuItem {
    unsigned id = 0;
    QString label;
    QString shortcutText;  // keys a window handles itself, shown after the label
    std::vector<KvdeskMenuItem> popup;
};

// The menu bar of a template's resource id (128 main frame, 130 console, 131 image, 132 script,
// 138 display book) in the user's language; 138 exists in Spanish only.
std::vector<KvdeskMenuItem> KvdeskMenu(unsigned resourceId);

// The commands of image and display-book views: disabled and unticked unless the active
// frame's view serves them (KvdeskView).
const std::vector<unsigned>& KvdeskViewCommands();

// A filter in the resource form ("Label|*.a;*.b|...||") as Qt file-dialog filters: each pattern
// in lower and upper case, and ".so" beside ".dll".
QString KvdeskQtFilter(const std::string& filter);

// The File Open filter: strings 61459 .. 61465 one after the other.
std::string KvdeskOpenFilter();
