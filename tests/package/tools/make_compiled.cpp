// Test helper: writes a compiled program from a runner and a script file,
// so tests can run compiled scripts.
//   make_compiled RUNNER SCRIPT OUTPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/package/compiled_program.h"

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_compiled RUNNER SCRIPT OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "make_compiled: cannot read '%s'\n", argv[2]);
        return 1;
    }
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::fprintf(stderr, "make_compiled: cannot read '%s'\n", argv[2]);
        return 1;
    }
    std::string error;
    if (!kestrun::WriteCompiledProgram(argv[1], script, argv[3], error)) {
        std::fprintf(stderr, "make_compiled: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
