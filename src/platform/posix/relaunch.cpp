/*
 * Builds a null-terminated argv that points into `args` and hands it to execv; the error return is
 * reached only when execv fails.
 */
#include "platform/posix/relaunch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::posix {

Result<void> relaunch(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    // An empty list still passes the program's own path as argv[0].
    if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    return fail(ErrorKind::io, "could not start " + program.string() + ": " + std::strerror(errno));
}

}  // namespace quorvel::posix
