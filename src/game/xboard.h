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

// The table entry for the line in input_line, or null.
const XboardCommand* xboard_lookup();
// Carries out the line in input_line: -1 for "quit", 0 otherwise.
int xboard_command(Chess* chess);
