// The xboard (winboard) protocol, version 2.
#pragma once

struct Chess;

enum { XBMODE_NORMAL = 0, XBMODE_ANALYZE = 1, XBMODE_BOTH = 2 };

struct XboardCommand {
    int id;
    const char* name;
    int search_action;
    int mode;
};

extern const XboardCommand xbcmd[];
extern const int num_xboard_commands;

// The table entry for the command line, or null.
const XboardCommand* xboard_lookup(const char* line);
// The search action of a line arriving during a search: unknown words,
// commands of the other mode and moves that cannot be played on the game
// board are answered at once (CMDT_EXECUTE), as is the reply a ponder
// search expects; every other command has its table action.
int xboard_search_action(const Chess* chess, const char* line);
// Carries out the command line: -1 for "quit", 0 otherwise.
int xboard_command(Chess* chess, const char* line);
// The bitbase directory (a "/" is appended when missing) and loading the
// library from it in place of one loaded before; the load type "off"
// becomes 4-men. Shared by xboard "egtpath scorpio" and the UCI option
// "EgbbPath".
void set_egbb_path(const char* path);
