// Prints the installer parameters the updater's hand-off builds, from the updater's own code:
//
//   hand_off_parameters nsis MODE [ARGUMENT...]
//   hand_off_parameters msi MODE PACKAGE [ARGUMENT...]
//
// MODE is passive, quiet or basicUi; the arguments are the program's forwarded arguments.
#include <cstdio>
#include <string_view>

#include "update/installer_args.h"

using quorvel::update::HandOffArgs;
using quorvel::update::InstallMode;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string_view kind = argv[1];
    const std::string_view mode = argv[2];
    HandOffArgs args;
    args.mode = mode == "quiet" ? InstallMode::quiet : mode == "basicUi" ? InstallMode::basic_ui : InstallMode::passive;
    const int first = kind == "msi" ? 4 : 3;
    if (argc < first) return 2;
    for (int i = first; i < argc; ++i) args.forwarded.emplace_back(argv[i]);
    const auto parameters = kind == "msi" ? quorvel::update::msi_parameters(argv[3], args)
                                          : quorvel::update::nsis_parameters(args);
    std::puts(quorvel::update::join_parameters(parameters).c_str());
    return 0;
}
