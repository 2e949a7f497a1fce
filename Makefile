# Set-up commands for a fresh Debian machine:
#   make run    build the engine and its default opening book and start it
#               at the console in the build directory, where the book is
#   make test   build and run every test (also under the sanitizers), then
#               the reproducible fuzz pass (make fuzz-check)
# Installing (PREFIX=/usr/local by default; DESTDIR=DIR stages the install
# under DIR, as packagers do, without root):
#   make install     the engine, the default book, the bitbase library and
#                    the manual page (tovrik(6))
#   make uninstall   removes exactly those again
# Testing frameworks build the engine alone under a name of their choice in
# this directory, with the compiler they name:
#   make EXE=NAME [CXX=compiler]
# Only the targets that test install the test tools (make deps-test); the
# others install what building and running need (make deps).
BUILD ?= build
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 30
PREFIX ?= /usr/local
DESTDIR ?=
# Every build the tests make treats warnings in the engine's own code as errors.
CONFIG = -DTOVRIK_WERROR=ON
TEST_CONFIG = $(CONFIG) -DTOVRIK_TESTS=ON
# What running needs, so all that build, run and install make.
RUN_TARGETS = tovrik egbbso64 default_book
# A build directory that build, run or install configure first goes without
# the tests, which need the test tools; one configured before keeps its
# choice (the tests a developer built stay there).
RUN_CONFIG = $(CONFIG) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DTOVRIK_TESTS=OFF)
# The testing frameworks' build: the engine alone, without the tests or the
# bitbase library, in a build directory of the compiler's own.
EXE_BUILD ?= build-exe-$(notdir $(CXX))

.PHONY: run build install uninstall exe test test-layers test-format test-release test-bench test-debug test-sanitize test-thread test-valgrind fuzz fuzz-check \
	format test-format deps deps-test clean

ifdef EXE
.DEFAULT_GOAL := exe
endif

deps:
	@sh scripts/install-deps.sh run

deps-test:
	@sh scripts/install-deps.sh test

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(RUN_CONFIG) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)

run: build
	cd $(BUILD) && ./tovrik

# The prefix is also given to the build, which compiles in the installed
# data directory (PREFIX/share/tovrik).
install: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(RUN_CONFIG) -DCMAKE_INSTALL_PREFIX="$(PREFIX)" >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" sh scripts/uninstall.sh $(BUILD) "$(PREFIX)"

exe:
	@test -n "$(EXE)" || { echo "make exe: name the binary with EXE=NAME"; exit 2; }
	cmake -S . -B $(EXE_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$(CXX)" \
	  -DTOVRIK_TESTS=OFF -DTOVRIK_GAVIOTA=OFF >/dev/null
	cmake --build $(EXE_BUILD) -j $(JOBS) --target tovrik
	cp $(EXE_BUILD)/tovrik "$(EXE)"

test: test-layers test-format test-release test-bench test-debug test-sanitize test-thread test-valgrind fuzz-check

# Every C++ file in the style .clang-format holds (clang-format 14);
# make format puts them in it.
test-format: deps-test
	bash scripts/check-format.sh

format: deps-test
	bash scripts/check-format.sh --fix

# No folder includes one the README's Source layout places above it.
test-layers:
	bash scripts/check-layers.sh

# The bench signature of the release build against the README and the
# "Bench: N" line that ends the newest commit message.
test-bench: test-release
	bash scripts/check-bench.sh $(BUILD)/tovrik

test-release: deps-test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(TEST_CONFIG) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The targets below choose tests by their CTest labels (tests/labels.cmake).
# A debug build that checks the whole board after every make and unmake:
# the board tests, the perft counts, the bench signature, one short
# self-play game and the replay of the fuzz inputs (label board-check).
test-debug: deps-test
	cmake -S . -B build-debug -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-Og -g" \
	  -DTOVRIK_CHECK_BOARD=ON $(TEST_CONFIG) >/dev/null
	cmake --build build-debug -j $(JOBS)
	cd build-debug && TOVRIK_SELFPLAY_GAMES=1 ctest --output-on-failure -j $(JOBS) -L board-check

# Address and undefined-behaviour sanitizers: the whole suite but the long
# perft counts and games (label slow), and the bench signature (bench).
test-sanitize: deps-test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_SANITIZE=address,undefined $(TEST_CONFIG) >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && TOVRIK_SANITIZED=1 ctest --output-on-failure -j $(JOBS) -LE slow
	cd build-asan && TOVRIK_SANITIZED=1 ctest --output-on-failure -L bench

# Thread sanitizer on the multi-threaded perft and the parallel search
# (label threads).
test-thread: deps-test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOVRIK_SANITIZE=thread $(TEST_CONFIG) >/dev/null
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && TOVRIK_SANITIZED=1 ctest --output-on-failure -j $(JOBS) -L threads -LE slow

# The suite with every engine process of the end-to-end tests inside
# valgrind's memcheck (label no-memcheck left out); fails on any failed
# test, any memory error or leak at exit and any engine killed unchecked.
test-valgrind: deps-test
	JOBS=$(JOBS) bash scripts/valgrind-e2e.sh build-valgrind

# The libFuzzer targets (clang, address and undefined-behaviour sanitizers;
# fuzz/run.sh says more), in two ways. The reproducible pass, which make
# test runs: each target replays its seed corpus and every earlier finding,
# then mutates from a fixed seed for a fixed number of executions, so that
# the same commit gets the same verdict on any machine (JOBS targets at
# once).
fuzz-check: deps-test
	JOBS=$(JOBS) bash fuzz/run.sh --check

# Discovery: each target for FUZZ_SECONDS from a new random seed, growing its
# corpus in build-fuzz/corpus: make fuzz FUZZ_SECONDS=60. What it finds is
# kept in fuzz/regressions once its fault is fixed.
fuzz: deps-test
	JOBS=$(JOBS) bash fuzz/run.sh $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-debug build-asan build-tsan build-valgrind build-fuzz build-exe-*
