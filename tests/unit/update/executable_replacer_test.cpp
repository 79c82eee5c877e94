// The Linux hand-off: the release replaces the running program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "helpers.h"
#include "update/kept_program.h"
#include "update/replace_executable.h"

namespace quorvel::update {
namespace {

using testing::TempDir;

// Returns the device and inode of the file a path names; both stay with the file when it is
// renamed, so the test can tell a moved original from a copy of it. The stat result is not
// checked, and a failed call leaves both values at zero from the value-initialised struct.
std::pair<std::uint64_t, std::uint64_t> file_id(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {info.st_dev, info.st_ino};
}

// The replacer is given a symlink to the program, so the file replaced must be the link's target
// while the link itself stays a link.
TEST(Installer, ReplacesTheExecutableAtomically) {
    TempDir dir;
    const auto program = dir.path() / "quorvel-cloud";
    std::ofstream(program) << "old program";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    std::filesystem::create_symlink(program, dir.path() / "link");

    // The release is 20 header bytes plus 10,000 filler bytes, 10,020 in all, more than the 4096
    // block size passed to chunks_of below.
    const std::string release = testing::elf_header(2, 3, 62) + std::string(10000, 'n');
    ExecutableReplacer replacer(dir.path() / "link");
    AvailableUpdate update;
    update.version = "2.0.0";
    EXPECT_FALSE(replacer.installed());
    // Taken before the install so that the kept copy can later be shown to be this very file and
    // not a new one.
    const auto old_file = file_id(program);
    ASSERT_TRUE(replacer.install(update, testing::chunks_of(release, 4096)));
    ASSERT_TRUE(replacer.installed());
    const InstalledUpdate installed = *replacer.installed();
    EXPECT_EQ(installed.version, "2.0.0");
    EXPECT_EQ(testing::read_file(program), release);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path() / "link"));  // the link still points to the program
    EXPECT_EQ(std::filesystem::status(program).permissions(), std::filesystem::perms(0755));
    const auto names = [&] {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) found.insert(entry.path().filename());
        return found;
    };
    // No temporary file left beside it; the replaced program kept, under a name of its own, until
    // the new one has started.
    const std::string kept_name = installed.kept.path.filename();
    // The fixed prefix ".quorvel-cloud.before-2.0.0-" is 28 characters, so a length of 34 allows
    // exactly six more after it; the leading dot keeps the name out of a plain listing.
    EXPECT_TRUE(kept_name.starts_with(".quorvel-cloud.before-2.0.0-") && kept_name.size() == 34) << kept_name;
    EXPECT_EQ(installed.kept.path.parent_path(), dir.path());
    EXPECT_EQ(names(), (std::set<std::string>{"quorvel-cloud", "link", kept_name}));
    EXPECT_EQ(testing::read_file(installed.kept.path), "old program");
    EXPECT_EQ(std::make_pair(installed.kept.device, installed.kept.inode), old_file);
    // Given the link, not the program; the listing after it shows the kept copy beside the program
    // removed.
    remove_kept_programs(dir.path() / "link");
    EXPECT_EQ(names(), (std::set<std::string>{"quorvel-cloud", "link"}));

    // The same replacer is reused after a success: a payload that is not ELF and an ELF header
    // with another machine value are both refused with one message, and the installed release
    // stays in place.
    for (const std::string& wrong : {std::string("MZ installer"), testing::elf_header(2, 3, 183)}) {
        const auto refused = replacer.install(update, testing::chunks_of(wrong));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, "invalid updater binary format");
        EXPECT_EQ(testing::read_file(program), release);
    }
}

TEST(Installer, TwoUpdatesAtOnceLeaveOneWholeProgramAndTheTrueKeptCopy) {
    // Two sessions of one install update it together: one goes ahead, the other is refused
    // until the first has proved itself; the copy kept is always the program each replaced.
    TempDir dir;
    const auto program = dir.path() / "quorvel-cloud";
    std::ofstream(program) << "1.0.0";
    std::filesystem::permissions(program, std::filesystem::perms(0755));
    const auto first_file = file_id(program);
    const std::string releases[] = {testing::elf_header(2, 3, 62) + "first", testing::elf_header(2, 3, 62) + "second"};
    std::optional<ExecutableReplacer> replacers[2];
    replacers[0].emplace(program);
    replacers[1].emplace(program);
    std::optional<Expected<void, UpdateError>> results[2];
    {
        AvailableUpdate update;
        update.version = "2.0.0";
        // The thread captures update by reference, so it is joined inside the block before update
        // is destroyed; both installs race on the same program path.
        std::thread other([&] { results[1].emplace(replacers[1]->install(update, testing::chunks_of(releases[1]))); });
        results[0].emplace(replacers[0]->install(update, testing::chunks_of(releases[0])));
        other.join();
    }
    ASSERT_NE(static_cast<bool>(*results[0]), static_cast<bool>(*results[1]));
    // done is the index of the install that went ahead; 1 - done picks the refused one.
    const int done = *results[0] ? 0 : 1;
    const auto& refused = *results[1 - done];
    EXPECT_EQ(refused.error().message, "cannot install the update: another update of the program in " +
                                           dir.path().string() +
                                           " is under way; it can be installed once that one has started");
    EXPECT_EQ(testing::read_file(program), releases[done]);
    EXPECT_TRUE(std::filesystem::status(program).permissions() == std::filesystem::perms(0755));
    // The winner's kept copy is the original 1.0.0 file itself, judged by device and inode.
    const InstalledUpdate first = *replacers[done]->installed();
    EXPECT_EQ(std::make_pair(first.kept.device, first.kept.inode), first_file);
    EXPECT_FALSE(replacers[1 - done]->installed());

    // Once the first has proved itself (its lock gone with it), the other may go ahead: it keeps
    // what it replaces under another name, and the first kept copy stays as it was.
    replacers[done].reset();
    // The identity of the winner's program, which the second install is expected to set aside.
    const auto second_file = file_id(program);
    AvailableUpdate update;
    update.version = "2.0.0";
    // The same version as the first install, yet the kept name checked below must still differ
    // from the first one.
    ASSERT_TRUE(replacers[1 - done]->install(update, testing::chunks_of(releases[1 - done])));
    const InstalledUpdate second = *replacers[1 - done]->installed();
    EXPECT_NE(second.kept.path, first.kept.path);
    EXPECT_EQ(std::make_pair(second.kept.device, second.kept.inode), second_file);
    EXPECT_EQ(testing::read_file(first.kept.path), "1.0.0");
    EXPECT_EQ(testing::read_file(program), releases[1 - done]);
}

// Two failures of the free function: a folder in which no file can be created, and a program path
// that does not exist; both report the io kind.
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
        // The folder, not the file, is made read-only, since the error expected is about the
        // folder of the program.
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
    // A refused install leaves the program's bytes as they were.
    EXPECT_EQ(testing::read_file(program), before);

    const auto missing = replace_executable(dir.path() / "missing", testing::chunks_of("x"), "2.0.0");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, UpdateErrorKind::io);
}

}  // namespace
}  // namespace quorvel::update
