// The caller's side of a running search: the hooks through which the
// search reaches the caller's input and output, the main thread's clock,
// and a stop the caller asks for. Whoever starts a search owns its control
// and hands it in by pointer; the search never sees the caller's own
// context, only the owner pointer that its hooks get back. Only the main
// search thread uses it: the helpers have no clock, input or output.
#pragma once

#include "search/limits.h"
#include "search/timeman.h"

// Search actions of commands: what a line arriving during a search does.
//   CMDT_EXECUTE  carried out at once, the search goes on
//   CMDT_FINISH   the search stops and its move is played
//   CMDT_CANCEL   the search stops without a move; the line is carried out next
//   CMDT_NO_INPUT no line was waiting
enum { CMDT_EXECUTE = 1, CMDT_FINISH = 2, CMDT_CANCEL = 3, CMDT_NO_INPUT = 4 };

struct SearchReport;

// During a search, without blocking: a line waiting on the caller's input
// is taken and classified by its search action, a CMDT_EXECUTE line carried
// out at once. Returns the CMDT_* action, CMDT_NO_INPUT when no line waits.
typedef int (*InputPoll)(void* owner);
// Shows what the caller shows of a report of the search (search/report.h).
typedef void (*ReportSink)(void* owner, const SearchReport* report);

struct SearchControl {
    void* owner = nullptr;            // handed back to the hooks
    InputPoll poll_input = nullptr;   // null: the search reads no input
    ReportSink report = nullptr;      // null: the search reports nothing
    // The clock time management plans from the limits when the search
    // starts, which a ponder hit plans again.
    SearchClock clock{};
    // A stop the caller asks for while the search runs (a command carried
    // out during it): CMDT_FINISH or CMDT_CANCEL, which the search honours
    // at its next look at the input and gives as the way it ended; cleared
    // when the search starts.
    int stop = 0;
};
