#include "update/installer_kind.h"
#include "update/replace_executable.h"

namespace quorvel::update {

Expected<void, UpdateError> ExecutableReplacer::install(const AvailableUpdate&, const ByteChunks& verified) {
    const auto head = verified.prefix(20);
    if (recognise_installer(head) != InstallerKind::elf || !elf_fits_this_machine(head)) {
        return Unexpected<UpdateError>(errors::invalid_installer());
    }
    return replace_executable(m_executable, verified);
}

}  // namespace quorvel::update
