// Line input from standard input, the console command table and the
// hand-over of lines that arrive while the engine is searching.
#pragma once

#include "frame/util.h"

struct Chess;

// Search actions of commands.
enum { CMDT_EXECUTE = 1, CMDT_FINISH = 2, CMDT_CANCEL = 3, CMDT_NO_INPUT = 4 };

struct ConsoleCommand {
    int id;
    const char* name;
    int search_action;
};

extern char input_line[TEXT_SIZE];
extern int pending_lines;
extern const ConsoleCommand console_commands[];
extern const int num_console_commands;

// Reads (or takes the pending) command line and carries it out: -1 after
// "quit" (also at the end of standard input), 0 otherwise.
int handle_input(Chess* chess);
// True when a complete line is waiting on standard input.
bool poll_input();
// Reads the waiting line, classifies it by its search action and carries
// out CMDT_EXECUTE lines at once.
int handle_input_in_search(Chess* chess);
// Reads one line from standard input into input_line (buffered reader that
// poll_input can see into); same results as fgetline.
int read_stdin_line(char* line, int size);
// True once standard input has ended.
bool stdin_at_eof();
// Console lookup: the command of the first word of `line`, or null.
const ConsoleCommand* console_lookup(const char* line);
