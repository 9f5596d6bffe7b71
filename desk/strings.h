// Kvdesk's texts: an English and a Spanish table keyed by the program's resource numbers.
#pragma once

#include <string>

// String resources used by the shell.
enum KvdeskStringId : unsigned {
    IDS_OLE_INIT_FAILED = 101,
    IDS_MAIN_TITLE = 128,
    IDS_IDLE_MESSAGE = 57345,
    IDS_INDICATOR_CAPS = 59137,
    IDS_INDICATOR_NUM = 59138,
    IDS_INDICATOR_SCRL = 59139,
    IDS_KEY_MACRO_LOAD_INIT = 61446,
    IDS_STOP_FAILED = 61447,
    IDS_SCINTILLA_MISSING = 61448,
    IDS_PROJECT_FILTER = 61449,
    IDS_NO_ACTIVE_DOCUMENT = 61450,
    IDS_FRAME_FAILED = 61451,
    IDS_INTERPRETER_FILTER = 61452,
    IDS_DUPLICATED_MODULE = 61453,
    IDS_MODULE_NOT_FOUND = 61454,
    IDS_ENTRY_NOT_FOUND = 61455,
    IDS_COMMAND_WINDOW = 61456,
    IDS_NOT_DEFINED_MESSAGE = 61457,
    IDS_FILTER_KNOWN = 61459,
    IDS_FILTER_MORVEL = 61460,
    IDS_FILTER_LISP = 61461,
    IDS_FILTER_IMAGES = 61462,
    IDS_FILTER_PROJECTS = 61463,
    IDS_FILTER_INTERPRETERS = 61464,
    IDS_FILTER_ALL = 61465,
    IDS_ACCEPT = 61469,
    IDS_CANCEL = 61470,
    IDS_ONLY_ONE_IMAGE = 61471,
    IDS_ABOUT_TITLE = 61497,
    IDS_ABOUT_VERSION = 61498,
    IDS_ABOUT_SECOND_LINE = 61499,
    IDS_JPEG_TITLE = 61707,
    IDS_JPEG_GROUP = 61708,
    IDS_JPEG_QUALITY = 61709,
    IDS_JPEG_BIG_FILE = 61710,
    IDS_JPEG_SMALL_FILE = 61711,
    IDS_JPEG_LOW = 61712,  // .. 61715: medium, high, maximum
};

// The text in the user's language (English when the Spanish table lacks it); empty for an
// unknown id.
const char* KvdeskString(unsigned id);
// The text with %1 replaced by the argument, used as it stands (never as a format).
std::string KvdeskFormat(unsigned id, const char* argument);
