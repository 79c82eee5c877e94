// The Linux hand-off: the release replaces the running program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "helpers.h"
#include "update/kept_program.h"
#include "update/replace_executable.h"

namespace quorvel::update {
namespace {

using testing::TempDir;

TEST(Installer, ReplacesTheExecutableAtomically) {
    TempDir dir;
    const auto program = dir.path() / "quorvel-cloud";
    std::ofstream(program) << "old program";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    std::filesystem::create_symlink(program, dir.path() / "link");

    const std::string release = testing::elf_header(2, 3, 62) + std::string(10000, 'n');
    ExecutableReplacer replacer(dir.path() / "link");
    AvailableUpdate update;
    update.version = "2.0.0";
    EXPECT_EQ(replacer.installed_version(), std::nullopt);
    ASSERT_TRUE(replacer.install(update, testing::chunks_of(release, 4096)));
    EXPECT_EQ(replacer.installed_version(), "2.0.0");
    EXPECT_EQ(testing::read_file(program), release);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));  // the link still points to the program
    EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.insert(entry.path().filename());
        return found;
    };
    // No temporary file left beside it; the replaced program kept until the new one has started.
    EXPECT_EQ(names(), (std::set<std::string>{"quorvel-cloud", "link", ".quorvel-cloud.before-2.0.0"}));
    EXPECT_EQ(testing::read_file(kept_program_path(program, "2.0.0")), "old program");
    remove_kept_programs(dir.path() / "link");
    EXPECT_EQ(names(), (std::set<std::string>{"quorvel-cloud", "link"}));

    for (const std::string& wrong : {std::string("MZ installer"), testing::elf_header(2, 3, 183)}) {
        const auto refused = replacer.install(update, testing::chunks_of(wrong));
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
    const auto result = replace_executable(program, testing::chunks_of(testing::elf_header(2, 3, 62)), "2.0.0");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::io);
    EXPECT_TRUE(result.error().message.starts_with("cannot install the update: the folder " +
                                                   program.parent_path().string() +
                                                   " of the program is not writable: "))
        << result.error().message;
    EXPECT_EQ(testing::read_file(program), before);

    const auto missing = replace_executable(dir.path() / "missing", testing::chunks_of("x"), "2.0.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, UpdateErrorKind::io);
}

}  // namespace
}  // namespace quorvel::update
