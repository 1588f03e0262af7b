/*
 * Program entry: passes the arguments to run and returns its status.
 */
#include "run.h"

int main(int argc, char** argv) { return pindle::run(argc, argv); }
