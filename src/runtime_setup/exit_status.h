#pragma once

namespace quorvel::runtime_setup {

// How quorvel-cloud-runtime-setup.exe ends; the installer turns each into its log line. Whatever
// the status, the helper's one line on standard output says what happened.
enum class ExitStatus : int {
    installed = 0,         // the runtime installer ran and reported success
    usage = 1,             // no https address given
    not_downloaded = 2,    // the download failed: no connection, a refused server, a bad status, a cut-short file
    refused = 3,           // the file failed the signature check and was not run
    installer_failed = 4,  // the runtime installer could not start, failed, or did not finish in time
    local_failure = 5,     // no private folder or file could be made here
};

}  // namespace quorvel::runtime_setup
