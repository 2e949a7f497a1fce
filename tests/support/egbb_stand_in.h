#pragma once
// A stand-in bitbase library the tests build with the system's compiler: it
// records what the loader gives it and answers what the test asks for.
#include <cstdlib>
#include <string>

#include "support/helpers.h"

inline const char FAKE_EGBB_SOURCE[] = R"(
extern "C" {
int probe_args[9];
int probe_answer = 99999;
char load_dir[256];
int load_cache = -1, load_type = -1;
void load_egbb_5men(char* dir, int cache, int type) {
    int i = 0;
    for (; dir[i] && i < 255; i++) load_dir[i] = dir[i];
    load_dir[i] = 0;
    load_cache = cache;
    load_type = type;
}
int probe_egbb_5men(int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    int v[9] = {a, b, c, d, e, f, g, h, i};
    for (int k = 0; k < 9; k++) probe_args[k] = v[k];
    return probe_answer;
}
}
)";

// Builds the stand-in library as dir/egbbso64.so; false without a compiler.
inline bool build_fake_egbb(const std::string& dir, bool with_probe = true) {
    std::string src = dir + "/fake_egbb.cpp";
    std::string text = FAKE_EGBB_SOURCE;
    if (!with_probe) text = text.substr(0, text.find("int probe_egbb_5men")) + "}\n";
    write_file(src, text);
    std::string cmd = "c++ -shared -fPIC -o " + dir + "/egbbso64.so " + src + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}
