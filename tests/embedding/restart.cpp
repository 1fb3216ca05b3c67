// A program that embeds the interpreter and restarts it: ROUNDS times it
// starts the interpreter, runs SCRIPT in __main__ and finalises it again, all
// in one process.  Exits with 1 when a round's script fails, 3 when
// finalising does.
//
// Usage: restart SCRIPT ROUNDS
#include <Python.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SCRIPT ROUNDS\n", argv[0]);
        return 2;
    }
    int rounds = std::atoi(argv[2]);
    for (int round = 0; round < rounds; ++round) {
        Py_Initialize();
        FILE* script = std::fopen(argv[1], "rb");
        if (!script) {
            std::perror(argv[1]);
            return 2;
        }
        int failed = PyRun_SimpleFileExFlags(script, argv[1], 1, nullptr);
        if (Py_FinalizeEx() < 0) return 3;
        if (failed) return 1;
    }
    return 0;
}
