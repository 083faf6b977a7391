/*
 * Hands the command line to START and returns its result as the exit code.
 */
#include "app/myapp.h"

int main(int argc, char** argv) { return qx::app::START(argc, argv); }
