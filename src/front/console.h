// The console and xboard front end: the table of console commands, the
// interpreter of command lines and the input hook that start-up installs in
// the game context.
#pragma once

#include "game/chess.h"

// Carries out a console command with the text after its word: -1 when the
// program is to end, 0 otherwise.
using ConsoleHandler = int (*)(Chess* chess, char* args);

// A row of the console table: the word, its handler, the action of the line
// when it arrives during a search (CMDT_*), whether it is a long tool (one
// that runs with the lines already waiting set aside) and its line in the
// help: the arguments it takes and what it does (no text: not listed).
// The help lists the rows in their order.
struct ConsoleCommand {
    const char* name;
    ConsoleHandler handler;
    int search_action;
    bool long_tool;
    const char* help_args;
    const char* help_text;
};

extern const ConsoleCommand console_commands[];
extern const int num_console_commands;

// Console lookup: the command of the first word of `line`, or null.
const ConsoleCommand* console_lookup(const char* line);
// The input hook of the console and xboard front end (the events of
// InputHook), reading standard input.
int console_input_hook(Chess* chess, int event);
