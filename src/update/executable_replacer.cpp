#include "update/installer_kind.h"
#include "update/replace_executable.h"

namespace quorvel::update {

Expected<void, UpdateError> ExecutableReplacer::install(const AvailableUpdate& update, const ByteChunks& verified) {
    const auto head = verified.prefix(20);
    if (recognise_installer(head) != InstallerKind::elf || !elf_fits_this_machine(head)) {
        return Unexpected<UpdateError>(errors::invalid_installer());
    }
    auto replaced = replace_executable(m_executable, verified, update.version);
    if (replaced) {
        const std::lock_guard hold(m_lock);
        m_installed_version = update.version;
    }
    return replaced;
}

std::optional<std::string> ExecutableReplacer::installed_version() const {
    const std::lock_guard hold(m_lock);
    return m_installed_version;
}

}  // namespace quorvel::update
