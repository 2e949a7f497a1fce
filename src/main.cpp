// The entry function: configuration, start-up report, table initialisation,
// the game loop and the orderly shutdown; or, asked for on the command line,
// the benchmark alone.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "board/attack.h"
#include "board/keys.h"
#include "book/book_file.h"
#include "book/book_find.h"
#include "egbb/egbb.h"
#include "eval/eval.h"
#include "base/config.h"
#include "base/host.h"
#include "base/options.h"
#include "front/console.h"
#include "front/thinking.h"
#include "base/platform.h"
#include "base/settings.h"
#include "base/util.h"
#include "game/game.h"
#include "game/chess.h"
#include "notation/notation.h"
#include "search/hash.h"
#include "search/root.h"
#include "search/timeman.h"
#include "tools/tools.h"

static const char MODULE[] = "main";

// Without any time-control command the engine gets about 2 s a move.
static const int DEFAULT_INCREMENT_MS = 2000;

static const char CONFIG_FILE[] = "tovrik.conf";

// The search recurses deeply; its stack must not depend on the user's limit.
static const unsigned long PROGRAM_STACK_BYTES = 256UL << 20;

static void report_threads() {
    if (settings.perft_threads > 0) {
        std::printf("Using %d threads (for perft)\n", settings.perft_threads);
        return;
    }
    int n = cpu_count();
    if (n < 1) {
        error_msg("Can't detect CPU count, assuming 1\n");
        settings.perft_threads = 1;
    } else {
        std::printf("Found %d CPUs\n", n);
        settings.perft_threads = n;
    }
}

// A book file that is no book of this engine is named with the reason, and
// the engine plays without a book (and never writes over the file).
static void refuse_book(const BookFound& book) {
    error_msg("Can't use book file %s: %s; playing without a book", settings.book_path, book.why);
    settings.book_mode = BOOK_OFF;
}

// The book is named where it was found beside the binary or in the data
// directory; a book in the working directory keeps the short report.
static bool found_elsewhere(const BookFound& book) {
    return book.place == BOOK_PLACE_BINARY || book.place == BOOK_PLACE_DATA_DIR;
}

static void init_book(Chess* chess) {
    // Found with the book off too: "readpgn" imports into that file.
    const BookFound found = book_find();
    const BookFound book =
        settings.book_mode == BOOK_OFF ? BookFound{BOOK_FOUND_NONE, BOOK_PLACE_NONE, false, ""} : found;
    if (book.kind == BOOK_FOUND_POLYGLOT) {
        // Either mode: the file is searched for every book move.
        std::printf("Using the Polyglot book %s (only read, searched in the file)\n", settings.book_path);
    } else {
        switch (settings.book_mode) {
        case BOOK_MEM:
            std::printf("Using \"book in memory\" book mode\n");
            if (book.kind == BOOK_FOUND_OURS) {
                if (found_elsewhere(book)) std::printf("Loading opening book to memory: %s\n", settings.book_path);
                else std::printf("Loading opening book to memory...\n");
                book_load(settings.book_path, &chess->book_root);
                // Learned positions would be lost at exit: said now, once.
                if (book.read_only && !settings.book_shared && settings.book_learning) {
                    book_tell_read_only(settings.book_path);
                }
            } else if (book.kind == BOOK_FOUND_NONE) {
                std::printf("No opening book was found\n");
            } else {
                refuse_book(book);
            }
            break;
        case BOOK_DISK:
            // The search on disk bisects: a file in another format or order
            // would hide moves or give wrong ones.
            std::printf("Using \"book on disk\" book mode\n");
            if (book.kind == BOOK_FOUND_NONE) {
                std::printf("No opening book was found\n");
                settings.book_mode = BOOK_OFF;
            } else if (book.kind == BOOK_FOUND_REFUSED) {
                refuse_book(book);
            } else if (found_elsewhere(book)) {
                std::printf("Searching the opening book on disk: %s\n", settings.book_path);
            }
            break;
        default: std::printf("Opening book is disabled\n"); break;
        }
    }

    if (!settings.book_learning) {
        std::printf("Book learning OFF\n");
    } else if (book.kind == BOOK_FOUND_REFUSED) {
        // Already said why: there is no book to learn into.
        settings.book_learning = 0;
        std::printf("Book learning OFF\n");
    } else if (book.kind == BOOK_FOUND_POLYGLOT) {
        settings.book_learning = 0;
        std::printf("Book learning OFF (a Polyglot book is only read)\n");
    } else if (settings.book_mode != BOOK_MEM) {
        error_msg("Can't use learning in this book mode");
        settings.book_learning = 0;
        std::printf("Book learning OFF\n");
    } else if (settings.book_shared) {
        // Every working directory shares the book: a lost game teaches
        // nothing, rather than start a book of its own wherever the
        // interface happens to run the engine.
        settings.book_learning = 0;
        std::printf("Book learning OFF (the book is not in the working directory)\n");
    } else {
        std::printf("Book learning ON\n");
    }
}

static void init_bitbases() {
    if (settings.egbb_load_type == EGBB_OFF || settings.egbb_dir[0] == '\0' || !load_egbb()) {
        std::printf("Endgame bitbases disabled\n");
        return;
    }
    std::printf(settings.egbb_max_men >= 5 ? "5-men egbbs enabled (if available)\n" : "5-men egbbs disabled\n");
    switch (settings.egbb_load_type) {
    case EGBB_4MEN: std::printf("Egbb load type: 4-men\n"); break;
    case EGBB_5MEN: std::printf("Egbb load type: 5-men\n"); break;
    case EGBB_SMART: std::printf("Egbb load type: smart\n"); break;
    case EGBB_NONE: std::printf("Egbb load type: none\n"); break;
    default: error_msg("Invalid egbb load type"); break;
    }
}

static void init_tables() {
    init_attack_tables();
    init_pawn_masks();
    pawn_cache_alloc();
    init_keys();   // nothing may draw random numbers before this
}

// The banner, the tables and the set-up report, in this order.
static void initialise(Chess* chess) {
    std::printf("%s %s\n\n", PROGRAM_NAME, PROGRAM_VERSION);
    std::printf("Build date: %s\n", TOVRIK_BUILD_DATE);
    std::printf("Debugging level: %d\n", 1);
    std::printf("Optimized for 64-bit\n");
    std::printf("\nInitializing...\n");

    init_chess(chess);
    chess->input_hook = console_input_hook;
    chess->output_hook = report_output_hook;
    set_own_time_per_move(&chess->tc, DEFAULT_INCREMENT_MS);
    book_swap_bytes = 0;   // the host and the book file are both little-endian

    init_tables();
    char table_size[TEXT_SIZE];
    // The table is written over while the engine reads its first commands
    // (the interface's handshake is not kept waiting); "isready", "ping" and
    // the first search wait for it.
    if (!hash_init_begin(settings.hash_mb)) {
        hash_size_text(table_size, TEXT_SIZE);
        error_msg("Not enough memory for a hash table of %d MB, using %s", settings.hash_mb, table_size);
    }

    report_threads();
    init_book(chess);
    init_bitbases();

    std::printf("Search threads: %d\n", settings.search_threads);
    hash_size_text(table_size, TEXT_SIZE);
    std::printf("Hash table size: %s\n", table_size);
    std::printf("...Done\n\n");
    std::printf("Type \"help\" to display a list of commands\n");
}

static int run_program() {
    set_fp_mode();
    // Every setting at its default, then what the configuration changes.
    set_option_defaults();
    // Until the first command says otherwise, a program (a chess interface)
    // rather than a person at a terminal may be reading the start-up errors.
    use_own_error_terms(!isatty(STDIN_FILENO));
    read_config(CONFIG_FILE);
    setvbuf(stdout, nullptr, _IONBF, 0);
    log_with_date("%s started at ", PROGRAM_NAME);

    // One context for the whole run.
    Chess* chess = new (std::nothrow) Chess();
    if (chess == nullptr) fatal_msg("Out of memory for the game context");
    initialise(chess);

    new_game(chess, START_FEN, BLACK);
    game_loop(chess);

    // The helper threads end first: no thread may read the book, the
    // bitbases or the table while they are saved and released.
    stop_search_threads();
    book_close(&chess->book_root);
    if (egbb_loaded) unload_egbb();
    hash_free();
    pawn_cache_free();
    log_with_date("%s exited at ", PROGRAM_NAME);
    delete chess;
    return 0;
}

// --- the command line -------------------------------------------------------
// Without arguments the engine starts; "bench [DEPTH]" runs the benchmark and
// ends, as testing frameworks run it ("./tovrik bench", input closed or a
// terminal): with the built-in defaults, neither tovrik.conf nor the book nor
// the bitbases read, one search thread and the default table, so that at the
// default depth its node total is always the bench signature.

// The deepest the search goes, so the deepest bench worth asking for.
static const int MAX_BENCH_DEPTH = MAX_PLY - 1;
// The exit status of a command line the program does not take.
static const int EXIT_USAGE = 2;
// The usage line's name for the program when the system gives none.
static const char DEFAULT_COMMAND_NAME[] = "tovrik";

enum CommandLine { START_ENGINE, RUN_BENCH, BAD_COMMAND_LINE };

static CommandLine read_command_line(int argc, char** argv, int* bench_depth) {
    *bench_depth = BENCH_DEPTH;
    if (argc <= 1) return START_ENGINE;
    if (std::strcmp(argv[1], "bench") != 0 || argc > 3) return BAD_COMMAND_LINE;
    if (argc == 3) {
        long long depth = 0;
        if (!parse_integer(argv[2], &depth) || depth < 1 || depth > MAX_BENCH_DEPTH) return BAD_COMMAND_LINE;
        *bench_depth = static_cast<int>(depth);
    }
    return RUN_BENCH;
}

static int command_line_bench_depth = BENCH_DEPTH;

static int run_bench() {
    set_fp_mode();
    set_option_defaults();
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("%s %s\n\n", PROGRAM_NAME, PROGRAM_VERSION);
    // A context without an input hook: the bench reads no input.
    Chess* chess = new (std::nothrow) Chess();
    if (chess == nullptr) fatal_msg("Out of memory for the game context");
    init_chess(chess);
    init_tables();
    if (!hash_init(DEFAULT_HASH_MB)) {
        char table_size[TEXT_SIZE];
        hash_size_text(table_size, TEXT_SIZE);
        error_msg("Not enough memory for a hash table of %d MB, using %s", DEFAULT_HASH_MB, table_size);
    }
    const bool completed = bench_to_depth(chess, command_line_bench_depth);
    stop_search_threads();
    hash_free();
    pawn_cache_free();
    delete chess;
    return completed ? EXIT_SUCCESS : EXIT_FAILURE;
}

int main(int argc, char** argv) {
    set_fp_mode();
    switch (read_command_line(argc, argv, &command_line_bench_depth)) {
    case RUN_BENCH: return run_on_large_stack(run_bench, PROGRAM_STACK_BYTES);
    case BAD_COMMAND_LINE:
        std::fprintf(stderr, "Usage: %s [bench [DEPTH]]  (DEPTH 1 to %d, %d by default)\n",
                     argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : DEFAULT_COMMAND_NAME, MAX_BENCH_DEPTH,
                     BENCH_DEPTH);
        return EXIT_USAGE;
    default: return run_on_large_stack(run_program, PROGRAM_STACK_BYTES);
    }
}
