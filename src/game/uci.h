// The UCI protocol: the handshake, positions, searches with their limits
// and clocks, pondering, options, and the classification of lines that
// arrive while a search runs.
#pragma once

struct Chess;

// The longest command line of UCI mode (a "position" with a whole game).
constexpr int UCI_LINE_SIZE = 16384;

// Switches the context to UCI mode and answers the handshake ("id" lines,
// the options, "uciok"). The console command "uci" calls it.
void uci_start(Chess* chess);
// Carries out one UCI command line: -1 for "quit", 0 otherwise. Unknown
// words are skipped up to the first known command.
int uci_command(Chess* chess, const char* line);
// The search action of a line arriving during a search: CMDT_EXECUTE for
// lines carried out at once ("isready", "ponderhit", unknown lines),
// CMDT_FINISH for "stop" and every other command (the running search ends
// with its "bestmove" first, then the line is carried out).
int uci_search_action(const Chess* chess, const char* line);
