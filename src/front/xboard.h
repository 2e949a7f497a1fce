// The xboard (winboard) protocol, version 2.
#pragma once

struct Chess;
struct OptionRow;

enum { XBMODE_NORMAL = 0, XBMODE_ANALYZE = 1, XBMODE_BOTH = 2 };

// Carries out a command with the text after its word (the move row's
// handler gets the move itself): -1 when the program is to end, 0 otherwise.
using XboardHandler = int (*)(Chess* chess, char* args);

// A row of the command table: the word, its handler, the action of the
// line when it arrives during a search (CMDT_*) and the mode it belongs to
// (XBMODE_*). The last row, without a word, stands for the moves.
struct XboardCommand {
    const char* name;
    XboardHandler handler;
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
// A warning the user must see (a log that cannot be written), as xboard
// shows it: "telluser TEXT", which the interface puts in a message without
// ending the game.
void xboard_warning(const char* text);
// Carries out the command line, of any length, by its row's handler: -1
// for "quit", 0 otherwise.
int xboard_command(Chess* chess, const char* line);
// What the end of input does to the running search (the console's and the
// tools' searches too): an analysis and a ponder search stop without a move
// (CMDT_CANCEL), a search on the interface's clock plays its move now
// (CMDT_FINISH), any other (the engine's own time per move, an "sd" depth)
// goes on to its limits (CMDT_NO_INPUT).
int xboard_end_of_input_action(const Chess* chess);
// A line too long to hold in memory was dropped; `start` is its beginning.
// Only its error line can answer it.
void xboard_line_lost(const char* start);
// The text of the row's "feature option" after option=, without quotes:
// its name, xboard's type word and its setting as it is now ("Book
// Learning -check 1", "Hash -spin 128 1 1048576", a combo's words between
// "///" with the current one starred, "Clear Hash -button"). The row needs
// a name.
void xboard_option_feature(const OptionRow* row, char* buf, int size);
