// The console and xboard front end: the table of console commands, the
// interpreter of command lines and the input hook that start-up installs in
// the game context.
#pragma once

#include "search/chess.h"

struct ConsoleCommand {
    int id;
    const char* name;
    int search_action;
};

extern const ConsoleCommand console_commands[];
extern const int num_console_commands;

// Console lookup: the command of the first word of `line`, or null.
const ConsoleCommand* console_lookup(const char* line);
// The input hook of the console and xboard front end (the events of
// InputHook), reading standard input.
int console_input_hook(Chess* chess, int event);
