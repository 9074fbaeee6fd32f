// The tavro command: its subcommands and options, and the exit status.
#pragma once

namespace tavro {

// Parses the command line, runs the subcommand it names and returns the exit
// status; every failure is one sentence on standard error.
int runClient(int argc, char** argv);

}  // namespace tavro
