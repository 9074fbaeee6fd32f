/*
 * Passes the arguments to runHelper and exits with its result.
 */
#include "app/startup.h"

int main(int argc, char** argv) { return tavro::runHelper(argc, argv); }
