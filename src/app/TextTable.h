#pragma once
/* The data layout that the program and a language module share: a string table and the menu
 * bar description. Plain C, so the module needs nothing of the program to fill it in.
 *
 * A language module exports exactly one object of type QuorlanTextTable, named
 * QUORLAN_TEXT_TABLE_SYMBOL. The program checks `layoutVersion` before it reads anything else. */
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUORLAN_TEXT_TABLE_SYMBOL "quorlan_text_table"
#define QUORLAN_TEXT_TABLE_LAYOUT 1

/* One text: its id and its UTF-8 text, zero-terminated. */
typedef struct QuorlanTextEntry {
    int id;
    const char* text;
} QuorlanTextEntry;

enum {
    QUORLAN_MENU_POPUP = 1,   /* opens a pop-up; the items that follow at depth + 1 belong to it */
    QUORLAN_MENU_COMMAND = 2, /* a command with its number */
    QUORLAN_MENU_SEPARATOR = 3, /* a separator line; text and command unused */
};

/* One item of a menu, in order, as a flat list: `depth` 0 is the menu bar itself. */
typedef struct QuorlanMenuItem {
    int kind;
    int depth;
    const char* text;
    int command;
} QuorlanMenuItem;

typedef struct QuorlanTextTable {
    int layoutVersion; /* QUORLAN_TEXT_TABLE_LAYOUT */
    const QuorlanTextEntry* texts;
    size_t textCount;
    int menuId; /* the number of the menu bar: 129 */
    const QuorlanMenuItem* menu;
    size_t menuCount;
} QuorlanTextTable;

#ifdef __cplusplus
}
#endif
