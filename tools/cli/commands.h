// Subcommands of the resizedim command line. Each takes the arguments after
// its own name and returns the process exit status.
#ifndef RESIZEDIM_TOOLS_CLI_COMMANDS_H
#define RESIZEDIM_TOOLS_CLI_COMMANDS_H

namespace cli {

// resizedim resize IN OUT [options], or several inputs with --out-dir.
int resizeCommand(int argc, char** argv);

// resizedim bench [options]: times module calls on a workload.
int benchCommand(int argc, char** argv);

}  // namespace cli

#endif
