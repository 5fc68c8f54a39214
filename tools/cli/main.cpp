// resizedim: resize image files and time the module, off the host.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void printUsage(std::FILE* stream) {
    std::fputs(
        "usage: resizedim COMMAND [options]\n"
        "\n"
        "commands:\n"
        "  resize IN OUT [options]   resize an image file (PNG or JPEG)\n"
        "  bench [options]           time module calls on a workload\n"
        "\n"
        "Run 'resizedim COMMAND --help' for the options of a command.\n",
        stream);
}

}  // namespace

int main(int argc, char** argv) {
    // argv[1] is read below, so a bare call has to end here. Its usage goes to stderr with status
    // 2, while a requested --help prints to stdout and returns 0.
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    const char* command = argv[1];
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        printUsage(stdout);
        return 0;
    }
    // Both counts move by two: for 'resizedim resize a.png b.png', argc 4 becomes 2 and the
    // command sees a.png as argv[0].
    if (std::strcmp(command, "resize") == 0) return cli::resizeCommand(argc - 2, argv + 2);
    if (std::strcmp(command, "bench") == 0) return cli::benchCommand(argc - 2, argv + 2);
    std::fprintf(stderr, "resizedim: unknown command '%s'\n", command);
    printUsage(stderr);
    return 2;
}
