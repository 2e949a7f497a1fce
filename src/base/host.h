// What a run learns from the machine it runs on and from the moment: the
// wall clock, a seed for random choices, its process number, the number of
// processors and the size of the memory. Besides its files and its input, all a run of the
// engine depends on. The fuzz targets link their own answers in place of
// host.cpp (fuzz/fuzz_host.cpp), so that a fuzz run depends on its inputs
// alone, on any machine.
#pragma once

#include <cstdint>

// Wall-clock milliseconds: seconds since the epoch times 1000 plus the
// milliseconds of the current second.
int64_t now_ms();

// A seed for a random choice that differs from run to run (the playing
// levels' choice among the best moves).
uint64_t random_seed();

// The number of this process, which no other process running has (it names
// the scratch files of a save).
int process_id();

// Number of processors, or 0 when it cannot be told.
int cpu_count();

// The machine's physical memory in bytes, or 0 when it cannot be told.
unsigned long long physical_memory_bytes();
// The memory the system could give a program now without swapping (its free
// memory and the caches it can drop), in bytes; 0 when it cannot be told.
unsigned long long available_memory_bytes();
