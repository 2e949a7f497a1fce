// The entry function of the test binary: the settings start as the engine's
// own start-up starts them (every setting at the option table's default),
// then GoogleTest runs the tests it is asked for.
#include <gtest/gtest.h>

#include "base/options.h"

int main(int argc, char** argv) {
    set_option_defaults();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
