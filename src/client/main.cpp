/*
 * Hands the command line to runClient and returns its result as the exit status.
 */
#include "client/command_line.h"

int main(int argc, char** argv) { return tavro::runClient(argc, argv); }
