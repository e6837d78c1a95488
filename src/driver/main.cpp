// Without arguments the dialogue, with arguments the command line: two ways
// to fill the options of one conversion path.
#include "program.h"

int main(int argc, char **argv) { return argc <= 1 ? dialogue() : commandline(argc, argv); }
