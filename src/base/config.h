// The configuration file: key = value lines that set the global settings.
#pragma once

// Reads the file and updates `settings`. A missing file is silently ignored.
void read_config(const char* path);
