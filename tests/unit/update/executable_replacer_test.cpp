// The Linux hand-off: the release replaces the running program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "helpers.h"
#include "update/replace_executable.h"

namespace quorvel::update {
namespace {

using testing::TempDir;

// The 20-byte ELF header prefix: class, byte order, type and machine.
std::string elf_header(int elf_class, int type, int machine) {
    std::string header =
        "\x7f"
        "ELF";
    header += static_cast<char>(elf_class);
    header += '\x01';
    header += std::string(10, '\0');
    header += static_cast<char>(type);
    header += '\0';
    header += static_cast<char>(machine);
    header += '\0';
    return header;
}

TEST(Installer, ReplacesTheExecutableAtomically) {
    TempDir dir;
    const auto program = dir.path() / "quorvel-cloud";
    std::ofstream(program) << "old program";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    std::filesystem::create_symlink(program, dir.path() / "link");

    const std::string release = elf_header(2, 3, 62) + std::string(10000, 'n');
    ExecutableReplacer replacer(dir.path() / "link");
    ASSERT_TRUE(replacer.install(AvailableUpdate{}, testing::chunks_of(release, 4096)));
    EXPECT_EQ(testing::read_file(program), release);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));  // the link still points to the program
    EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 2u);  // no temporary file left beside it

    for (const std::string& wrong : {std::string("MZ installer"), elf_header(2, 3, 183)}) {
        const auto refused = replacer.install(AvailableUpdate{}, testing::chunks_of(wrong));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "invalid updater binary format");
        EXPECT_EQ(testing::read_file(program), release);
    }
}

TEST(Installer, ReplacementFailsClearlyWhenTheFolderIsNotWritable) {
    // Root ignores permission bits, but sysfs refuses new files even to root.
    TempDir dir;
    std::filesystem::path program = dir.path() / "ro" / "quorvel-cloud";
    if (::geteuid() == 0) {
        program = "/sys/kernel/address_bits";
        if (!std::filesystem::exists(program)) GTEST_SKIP() << "needs sysfs when running as root";
    } else {
        std::filesystem::create_directory(program.parent_path());
        std::ofstream(program) << "old";
        std::filesystem::permissions(program.parent_path(), std::filesystem::perms(0555));
    }
    const std::string before = testing::read_file(program);
    const auto result = replace_executable(program, testing::chunks_of(elf_header(2, 3, 62)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::io);
    EXPECT_TRUE(result.error().message.starts_with("cannot install the update: the folder " +
                                                   program.parent_path().string() +
                                                   " of the program is not writable: "))
        << result.error().message;
    EXPECT_EQ(testing::read_file(program), before);

    const auto missing = replace_executable(dir.path() / "missing", testing::chunks_of("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, UpdateErrorKind::io);
}

}  // namespace
}  // namespace quorvel::update
