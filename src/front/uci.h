// The UCI protocol: the handshake, positions, searches with their limits
// and clocks, pondering, options, and the classification of lines that
// arrive while a search runs.
#pragma once

struct Chess;

// Switches the context to UCI mode and answers the handshake ("id" lines,
// the options, "uciok"). The console command "uci" calls it.
void uci_start(Chess* chess);
// A warning the user must see (a log that cannot be written), as UCI
// shows it: "info string TEXT".
void uci_warning(const char* text);
// Carries out one UCI command line, of any length: -1 for "quit", 0
// otherwise. Unknown words are skipped up to the first known command.
int uci_command(Chess* chess, const char* line);
// A line too long to hold in memory was dropped; `start` is its beginning.
// It is reported, and what it may have been is made safe: after a lost
// "position" (or a line whose command cannot be told) the position is
// unknown and every "go" answers "bestmove 0000" until the next "position"
// or "ucinewgame"; a lost "go" is answered so at once.
void uci_line_lost(Chess* chess, const char* start);
// The search action of a line arriving during a search: CMDT_EXECUTE for
// lines carried out at once ("isready", "ponderhit", unknown lines),
// CMDT_FINISH for "stop" and every other command (the running search ends
// with its "bestmove" first, then the line is carried out).
int uci_search_action(const Chess* chess, const char* line);
// What the end of input does to the running search (or to the wait of one
// that ends only on "stop"): CMDT_NO_INPUT lets a search with a depth, node
// or mate limit and no clock go on to its end; any other ends now with its
// "bestmove" (CMDT_FINISH), since no "stop" can come any more.
int uci_end_of_input_action(const Chess* chess);
