// vanto-view: the console interpreter.
#include "shell/startup.h"

int main(int argc, char** argv) { return vanto::run_program(argc, argv); }
