/*
 * Tests for the update store. safe_entry_path normalises archive entry names and refuses any that
 * could leave the target. extract_zip unpacks an archive, given as chunks, into a directory under
 * that rule, refusing symbolic links and damaged data. find_installer looks for the installer at
 * the top level. create_update_directory makes a private directory with a generated suffix, and
 * write_new_file only creates files that do not yet exist. Archives are built in memory by
 * testing::make_zip and cut into chunks of several sizes.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/path_text.h"
#include "helpers.h"
#include "update/store.h"
#include "update/temp_dir.h"

namespace quorvel::update {
namespace {

using testing::TempDir;
using testing::ZipEntry;

// Lists every path under root relative to it, with '/' separators and a trailing '/' on
// directories. Comparing sets then catches both missing and extra entries.
std::set<std::string> tree_of(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        names.insert(std::filesystem::relative(entry.path(), root).generic_string() +
                     (entry.is_directory() ? "/" : ""));
    }
    return names;
}

// ".." is refused as a component even when the path would stay inside ("a/../b"). In these cases
// any backslash, colon or drive prefix is refused, and "", "." and "./" collapse to nothing, which
// is refused too. "..." is an ordinary name.
TEST(Store, EntryPathsMayNotLeaveTheDirectory) {
    const struct {
        const char* name;
        const char* relative;  // nullptr: refused
    } cases[] = {
        {"setup.exe", "setup.exe"},
        {"bin/setup.exe", "bin/setup.exe"},
        {"./a//b/", "a/b"},
        {"a/./b", "a/b"},
        {"../evil.exe", nullptr},
        {"a/../../evil.exe", nullptr},
        {"a/../b", nullptr},
        {"/etc/evil", nullptr},
        {"..", nullptr},
        {"C:/evil.exe", nullptr},
        {"..\\evil.exe", nullptr},
        {"a\\b", nullptr},
        {"file.exe:stream", nullptr},
        {"", nullptr},
        {".", nullptr},
        {"...", "..."},
    };
    for (const auto& item : cases) {
        const auto relative = safe_entry_path(item.name);
        if (item.relative) {
            ASSERT_TRUE(relative) << item.name;
            EXPECT_EQ(relative->generic_string(), item.relative) << item.name;
        } else {
            EXPECT_FALSE(relative) << item.name;
        }
    }
}

TEST(Store, UnpacksAnArchiveAndFindsTheInstaller) {
    TempDir dir;
    const std::string archive = testing::make_zip({{"docs/", ""},
                                                   {"docs/readme.txt", "read me"},
                                                   {"lib/setup.exe", "not at the top"},
                                                   {"Quorvel Cloud.msi", std::string(100000, 'm')}});
    // The 100000-byte entry arrives in 1000-byte chunks, so its data spans many chunks. Directory
    // entries such as "docs/" become directories.
    ASSERT_TRUE(extract_zip(testing::chunks_of(archive, 1000), dir.path()));
    EXPECT_EQ(tree_of(dir.path()),
              (std::set<std::string>{"Quorvel Cloud.msi", "docs/", "docs/readme.txt", "lib/", "lib/setup.exe"}));
    EXPECT_EQ(testing::read_file(dir.path() / "docs/readme.txt"), "read me");
    // find_installer returns the path paired with the installer's kind. Only the top-level msi
    // qualifies here.
    const auto found = find_installer(dir.path());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, dir.path() / "Quorvel Cloud.msi");
    EXPECT_EQ(found->second, InstallerKind::msi);
    EXPECT_EQ(testing::read_file(found->first), std::string(100000, 'm'));
}

TEST(Store, RefusesZipSlipAndSymlinksBeforeWritingOutside) {
    const struct {
        std::vector<ZipEntry> entries;
        const char* message;
    } cases[] = {
        {{{"ok.txt", "x"}, {"../outside.exe", "evil"}},
         "entry `../outside.exe` would be unpacked outside the target directory"},
        {{{"a/../../outside.exe", "evil"}},
         "entry `a/../../outside.exe` would be unpacked outside the target directory"},
        {{{"/tmp/outside.exe", "evil"}}, "entry `/tmp/outside.exe` would be unpacked outside the target directory"},
        {{{"..\\outside.exe", "evil"}}, "entry `..\\outside.exe` would be unpacked outside the target directory"},
        {{{"link", "/etc", true}, {"link/passwd", "evil"}},
         "entry `link` is a symbolic link, which an update may not contain"},
    };
    for (const auto& item : cases) {
        TempDir root;
        // Each case unpacks into root/target. Afterwards every path under root must start with
        // "target/", so nothing may have been written beside the target before the refusal.
        const auto target = root.path() / "target";
        std::filesystem::create_directory(target);
        // 64-byte chunks split even the headers across chunk boundaries.
        const auto result = extract_zip(testing::chunks_of(testing::make_zip(item.entries), 64), target);
        ASSERT_FALSE(result) << item.message;
        EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::archive, item.message}));
        for (const auto& name : tree_of(root.path())) EXPECT_TRUE(name.starts_with("target/")) << name;
    }
}

TEST(Store, ArchiveFaultsAndMissingInstallers) {
    TempDir dir;
    // A local header cut short must fail with the archive kind and some message; the text itself
    // is not pinned.
    const auto broken = extract_zip(testing::chunks_of("PK\x03\x04 truncated"), dir.path());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, UpdateErrorKind::archive);
    EXPECT_FALSE(broken.error().message.empty());

    std::string noise(5000, '\0');
    // Deterministic, varied bytes, so every run builds and corrupts the same archive.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + i / 13) % 251);
    std::string corrupt = testing::make_zip({{"setup.exe", noise}});
    corrupt[corrupt.size() / 2] = static_cast<char>(corrupt[corrupt.size() / 2] ^ 0x55);  // inside the entry's data
    // One flipped byte in the stored data must be detected while extracting and reported with the
    // archive kind.
    const auto crc = extract_zip(testing::chunks_of(corrupt), dir.path());
    ASSERT_FALSE(crc);
    EXPECT_EQ(crc.error().kind, UpdateErrorKind::archive);

    TempDir other;
    // None of these is taken as an installer: "setup.EXE" differs in case, "tool.exe/" is a
    // directory and a.txt is not an installer name.
    ASSERT_TRUE(extract_zip(
        testing::chunks_of(testing::make_zip({{"setup.EXE", "x"}, {"tool.exe/", ""}, {"a.txt", "x"}})), other.path()));
    EXPECT_EQ(find_installer(other.path()).error().message, "binary for the current target not found in the archive");
}

TEST(Store, TemporaryDirectoryNameAndExhaustion) {
    TempDir parent;
    int calls = 0;
    // Indexes "abc123" with calls modulo 6, so each run of six calls spells abc123 and every
    // attempt proposes the same suffix.
    const auto fixed = [&] { return "abc123"[calls++ % 6]; };
    // The name is app name, version, "updater" and the six-character suffix, joined with hyphens.
    const auto made = create_update_directory(parent.path(), "Quorvel Cloud", "0.2.0", fixed);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->filename(), "Quorvel Cloud-0.2.0-updater-abc123");
    EXPECT_TRUE(std::filesystem::is_directory(*made));
    if (k_path_style == PathStyle::posix) {  // Windows folders have no permission bits
        EXPECT_EQ(std::filesystem::status(*made).permissions(), std::filesystem::perms::owner_all);
    }

    // The fixed generator can only propose the name that now exists, so creation gives up after
    // its attempts with this io error instead of looping.
    const auto taken = create_update_directory(parent.path(), "Quorvel Cloud", "0.2.0", fixed);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error(), (UpdateError{UpdateErrorKind::io, "too many temporary files exist"}));

    // Without a generator the suffix is six alphanumeric characters.
    const auto random = create_update_directory(parent.path(), "Quorvel Cloud", "0.2.0");
    ASSERT_TRUE(random);
    const std::string name = random->filename().string();
    ASSERT_EQ(name.size(), std::string("Quorvel Cloud-0.2.0-updater-").size() + 6);
    for (char c : name.substr(name.size() - 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
}

TEST(Store, WritesANewFileOnly) {
    TempDir dir;
    const auto path = dir.path() / "installer.exe";
    // Three-byte chunks must arrive in order and whole.
    ASSERT_TRUE(write_new_file(path, testing::chunks_of("MZ content", 3)));
    EXPECT_EQ(testing::read_file(path), "MZ content");
    // An existing file is refused with the io kind and left untouched.
    const auto again = write_new_file(path, testing::chunks_of("other"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, UpdateErrorKind::io);
    EXPECT_EQ(testing::read_file(path), "MZ content");
    // A missing parent directory is not created: the write fails.
    EXPECT_FALSE(write_new_file(dir.path() / "missing" / "x.exe", testing::chunks_of("x")));
}

}  // namespace
}  // namespace quorvel::update
