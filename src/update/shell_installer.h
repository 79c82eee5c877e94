#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "update/installer.h"

namespace quorvel::update {

// Starts a file with the shell's "open" verb (ShellExecuteW: no working
// directory, shown normally, no owner). Returns its code: above 32 is success.
class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    virtual long open(const std::filesystem::path& file, const std::string& parameters) = 0;
};

struct ShellInstallerPorts {
    std::filesystem::path temp_root;         // the user's temporary directory
    std::optional<std::string> system_root;  // SYSTEMROOT, when set and valid Unicode
    InstallerLauncher* launcher = nullptr;
    ExitCleanup* cleanup = nullptr;
    std::function<void(int status)> end_process;           // ends the process; returns only in tests
    std::function<std::string(long code)> system_message;  // the system's text for an error number
};

// The Windows hand-off: recognise ZIP/NSIS/MSI, store in a fresh temporary
// directory, run the exit clean-up, start the installer and end the process.
// When the start fails the clean-up is re-armed and an installer file written
// straight from the download is deleted, so the program keeps running soundly.
class ShellInstaller final : public Installer {
public:
    explicit ShellInstaller(ShellInstallerPorts ports);
    Expected<void, UpdateError> install(const AvailableUpdate& update, const ByteChunks& verified) override;

private:
    ShellInstallerPorts m_ports;
};

}  // namespace quorvel::update
