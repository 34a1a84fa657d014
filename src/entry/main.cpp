// main() for test executables: runs every test registered with the ORBA_ macros.

#include "orbatest/main.hpp"

int main(int argc, char** argv) {
    orbatest::test_main(argc, argv);
    return 0;
}
