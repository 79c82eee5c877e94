/*
 * Installs a verified ELF executable in place of the running one and records the result under a
 * mutex, so installed() can be read from another thread.
 */
#include "update/installer_kind.h"
#include "update/replace_executable.h"

namespace quorvel::update {

Expected<void, UpdateError> ExecutableReplacer::install(const AvailableUpdate& update, const ByteChunks& verified) {
    // Twenty bytes are enough for both the kind check and the machine check.
    const auto head = verified.prefix(20);
    if (recognise_installer(head) != InstallerKind::elf || !elf_fits_this_machine(head)) {
        return Unexpected<UpdateError>(errors::invalid_installer());
    }
    {
        // Installing again from this process (its restart failed): its own lock is no obstacle.
        const std::lock_guard hold(m_lock);
        // Both are cleared before replacing, so a failed replacement leaves nothing recorded as
        // installed.
        m_installed.reset();
        m_update_lock.reset();
    }
    auto replaced = replace_executable(m_executable, verified, update.version);
    if (!replaced) return Unexpected<UpdateError>(replaced.error());
    const std::lock_guard hold(m_lock);
    m_update_lock = std::move(replaced->update_lock);
    // update_lock is a raw pointer into m_update_lock and stays valid only until the next install
    // resets it.
    m_installed = InstalledUpdate{.version = update.version, .kept = replaced->kept, .update_lock = m_update_lock.get()};
    return {};
}

std::optional<InstalledUpdate> ExecutableReplacer::installed() const {
    const std::lock_guard hold(m_lock);
    return m_installed;
}

}  // namespace quorvel::update
