/*
 * Installs a verified update download by writing it to a fresh update directory and launching it
 * through the launcher port. install recognises the installer kind from the first eight bytes,
 * store writes or unpacks it, and the arguments are built for msiexec or for an NSIS executable.
 * On a successful launch the process ends. On failure the written file is removed and the cleanup
 * port is rearmed.
 */
#include "update/shell_installer.h"

#include "update/installer_args.h"
#include "update/installer_kind.h"
#include "core/path_text.h"
#include "update/shell_execute_error.h"
#include "update/store.h"
#include "update/temp_dir.h"

namespace quorvel::update {
namespace {

struct StoredInstaller {
    std::filesystem::path file;
    InstallerKind kind = InstallerKind::nsis;
    // After a failed launch, only a file written here from the download is deleted; an installer
    // found inside an unpacked zip is left in place.
    bool written_from_download = false;
};

UpdateResult<StoredInstaller> store(const AvailableUpdate& update, const ByteChunks& bytes, InstallerKind kind,
                                    const std::filesystem::path& temp_root) {
    auto directory = create_update_directory(temp_root, update.app_name, update.version);
    if (!directory) return Unexpected<UpdateError>(directory.error());
    if (kind == InstallerKind::zip) {
        if (auto unpacked = extract_zip(bytes, *directory); !unpacked) return Unexpected<UpdateError>(unpacked.error());
        auto found = find_installer(*directory);
        if (!found) return Unexpected<UpdateError>(found.error());
        return StoredInstaller{found->first, found->second, false};
    }
    const std::string extension = kind == InstallerKind::msi ? ".msi" : ".exe";
    StoredInstaller stored{
        *directory / path_from_utf8(update.app_name + "-" + update.version + "-installer" + extension), kind, true};
    if (auto written = write_new_file(stored.file, bytes); !written) return Unexpected<UpdateError>(written.error());
    return stored;
}

}  // namespace

ShellInstaller::ShellInstaller(ShellInstallerPorts ports) : m_ports(std::move(ports)) {}

Expected<void, UpdateError> ShellInstaller::install(const AvailableUpdate& update, const ByteChunks& verified) {
    const auto kind = recognise_installer(verified.prefix(8));
    if (!kind || *kind == InstallerKind::elf) return Unexpected<UpdateError>(errors::invalid_installer());
    auto stored = store(update, verified, *kind, m_ports.temp_root);
    if (!stored) return Unexpected<UpdateError>(stored.error());

    HandOffArgs args{update.install_mode, update.restart_after_install, {}, update.installer_args};
    // The first element of update.args is the program path, so only the rest is forwarded.
    if (!update.args.empty()) args.forwarded.assign(update.args.begin() + 1, update.args.end());
    const bool msi = stored->kind == InstallerKind::msi;
    const std::filesystem::path program = msi ? path_from_utf8(msiexec_path(m_ports.system_root)) : stored->file;
    const std::string parameters =
        join_parameters(msi ? msi_parameters(path_text(stored->file), args) : nsis_parameters(args));

    m_ports.cleanup->run();
    const long code = m_ports.launcher->open(program, parameters);
    // A code above 32 means the launch succeeded; cleanup has already run, so the process exits
    // with code 0.
    if (code > 32) {
        m_ports.end_process(0);
        return {};
    }
    m_ports.cleanup->rearm();
    if (stored->written_from_download) {
        std::error_code ignored;
        std::filesystem::remove(stored->file, ignored);
    }
    return update_fail(UpdateErrorKind::io, shell_execute_failure_message(code, m_ports.system_message));
}

}  // namespace quorvel::update
