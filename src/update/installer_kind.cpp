/*
 * Classifies a downloaded installer by its leading bytes, and checks whether an ELF file can run
 * on this machine. Both functions look only at the given prefix through starts_with. The ELF check
 * also reads fixed header offsets and compares them with constants fixed when this build is
 * compiled.
 */
#include "update/installer_kind.h"

#include <algorithm>
#include <initializer_list>

namespace quorvel::update {
namespace {

// Compares each magic value with the byte at the same position. A head shorter than the magic
// never matches, so a too-short download ends up with no kind.
bool starts_with(std::span<const std::byte> head, std::initializer_list<unsigned> magic) {
    if (head.size() < magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), head.begin(),
                      [](unsigned expected, std::byte actual) { return static_cast<unsigned>(actual) == expected; });
}

// ELF identification values (the System V ABI).
constexpr unsigned k_class_64 = 2;
constexpr unsigned k_class_32 = 1;
constexpr unsigned k_little_endian = 1;
constexpr unsigned k_type_executable = 2;
constexpr unsigned k_type_shared = 3;  // position-independent executables

// Picked by the compiler's target macros; targets not listed get 0.
constexpr unsigned k_this_machine =
#if defined(__x86_64__) || defined(_M_X64)
    62;
#elif defined(__aarch64__)
    183;
#elif defined(__i386__)
    3;
#elif defined(__arm__)
    40;
#else
    0;
#endif

constexpr unsigned k_this_class = sizeof(void*) == 8 ? k_class_64 : k_class_32;

}  // namespace

std::optional<InstallerKind> recognise_installer(std::span<const std::byte> head) {
    if (starts_with(head, {'P', 'K', 3, 4}) || starts_with(head, {'P', 'K', 5, 6}) ||
        starts_with(head, {'P', 'K', 7, 8}) || starts_with(head, {'P', 'K', '0', '0', 'P', 'K', 3, 4})) {
        return InstallerKind::zip;
    }
    if (starts_with(head, {'M', 'Z'})) return InstallerKind::nsis;
    if (starts_with(head, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return InstallerKind::msi;
    if (starts_with(head, {0x7F, 'E', 'L', 'F'})) return InstallerKind::elf;
    return std::nullopt;
}

bool elf_fits_this_machine(std::span<const std::byte> head) {
    if (head.size() < 20 || !starts_with(head, {0x7F, 'E', 'L', 'F'})) return false;
    const auto at = [&](std::size_t i) { return static_cast<unsigned>(head[i]); };
    // Two-byte fields are read low byte first, which holds because byte 5 must say little-endian.
    // For example, bytes 03 00 give type 3, which is accepted.
    const unsigned type = at(16) | at(17) << 8;
    const unsigned machine = at(18) | at(19) << 8;
    return at(4) == k_this_class && at(5) == k_little_endian && (type == k_type_executable || type == k_type_shared) &&
           machine == k_this_machine;
}

}  // namespace quorvel::update
