#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::update {

enum class InstallerKind {
    zip,   // an archive holding an installer
    nsis,  // a Windows executable, started directly
    msi,   // a Windows Installer package, started through msiexec
    elf,   // a Linux executable that replaces the running program
};

// Recognises an installer by its first bytes (at least 8 are needed for MSI and spanned ZIP).
std::optional<InstallerKind> recognise_installer(std::span<const std::byte> head);

// True when an ELF executable was built for the machine this program runs on
// (class, byte order, type and machine from its 20-byte header).
bool elf_fits_this_machine(std::span<const std::byte> head);

}  // namespace quorvel::update
