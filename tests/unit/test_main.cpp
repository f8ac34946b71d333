// Unit tests run against a started interpreter, as scripts do.
#include <gtest/gtest.h>

#include "shell/startup.h"

int main(int argc, char** argv) {
    vanto::start_interpreter();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
