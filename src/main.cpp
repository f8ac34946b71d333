// vanto-view: the console interpreter.
#include "core/startup.h"

int main(int argc, char** argv) { return vanto::run_program(argc, argv); }
