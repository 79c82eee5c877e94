// Where paths meet text: the page's UTF-8 strings, the scopes' patterns and the system's own
// paths (a drive root, the home folder, file URLs) must name the same files on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "bridge/dialog_request.h"
#include "bridge/dialog_service.h"
#include "bridge/file_scope.h"
#include "bridge/fs_service.h"
#include "bridge/opener_service.h"
#include "core/file_io.h"
#include "core/path_text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// On Windows, a single letter after the leading slash, then ":" or "|", then "/" or the end,
// starts a drive path. The slash is dropped, "|" becomes ":", separators become backslashes and a
// bare drive gains its root backslash. "CD:" and "C:x" keep their slash. POSIX text comes back
// unchanged.
TEST(LocalPathOfUrlPath, DriveLettersStartWindowsPathsAndNothingElse) {
    struct Case {
        const char* url_path;
        const char* posix;
        const char* windows;
    };
    const Case cases[] = {
        {"/C:/x", "/C:/x", "C:\\x"},
        {"/c:/Users/zo\xC3\xAB/a b.png", "/c:/Users/zo\xC3\xAB/a b.png", "c:\\Users\\zo\xC3\xAB\\a b.png"},
        {"/C|/x", "/C|/x", "C:\\x"},
        {"/C:", "/C:", "C:\\"},
        {"/C:/", "/C:/", "C:\\"},
        {"/home/ann/x", "/home/ann/x", "\\home\\ann\\x"},  // no drive: not absolute there, refused later
        {"/CD:/x", "/CD:/x", "\\CD:\\x"},
        {"/C:x", "/C:x", "\\C:x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(local_path_of_url_path(c.url_path, PathStyle::posix), c.posix) << c.url_path;
        EXPECT_EQ(local_path_of_url_path(c.url_path, PathStyle::windows), c.windows) << c.url_path;
    }
}

// A temporary folder with a folder whose name is not ASCII in it.
class PathsAsText : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A random suffix keeps separate runs from sharing a folder.
        m_root = fs::temp_directory_path() / ("paths-as-text-" + std::to_string(random()));
        // Built from UTF-8 bytes so the same name arises on every system. m_folder_text turns it
        // back into UTF-8 text.
        m_folder = m_root / path_from_utf8("zo\xC3\xAB");
        fs::create_directories(m_folder);
        m_folder_text = path_text(m_folder);
    }
    void TearDown() override { fs::remove_all(m_root); }

    bool allows(const FileWriteScope& scope, const std::string& path) const {
        // A path that cannot be resolved is refused. The scope sees both the canonical form and
        // the text as given.
        const auto target = WriteTarget::resolve(path);
        return target && scope.allows(target->canonical(), path);
    }

    fs::path m_root;
    fs::path m_folder;
    std::string m_folder_text;
};

TEST_F(PathsAsText, AFolderWithANonAsciiNameIsChosenAndWrittenBelow) {
    FileWriteScope scope;
    // "children" covers files directly in the folder but not a file in a folder of another name
    // beside it.
    ASSERT_TRUE(scope.allow_directory(m_folder_text, FileWriteScope::Depth::children));
    const std::string file = path_text(m_folder / "a.png");
    EXPECT_TRUE(allows(scope, file));
    EXPECT_FALSE(allows(scope, path_text(m_root / "zoe" / "a.png")));

    // A single allowed file with a non-ASCII name matches itself.
    ASSERT_TRUE(scope.allow_file(path_text(m_root / path_from_utf8("\xC3\xA9t\xC3\xA9.png"))));
    EXPECT_TRUE(allows(scope, path_text(m_root / path_from_utf8("\xC3\xA9t\xC3\xA9.png"))));

    auto target = WriteTarget::resolve(file);
    ASSERT_TRUE(target) << target.error();
    // The canonical text joins the folder's canonical form and the name with "/".
    EXPECT_EQ(target->canonical(), *canonical_folder_text(m_folder_text) + "/a.png");
    auto writer = FileWriter::open(*target, {});
    ASSERT_TRUE(writer) << writer.error();
    ASSERT_TRUE(writer->write_all("bytes"));
    ASSERT_TRUE(writer->commit());
    EXPECT_EQ(fs::file_size(m_folder / "a.png"), 5u);
}

TEST_F(PathsAsText, DialogStartsKeepNonAsciiNames) {
    const std::string file = path_text(m_folder / path_from_utf8("\xC3\xA9t\xC3\xA9.png"));
    // Only the folder counts as a directory, so no disk lookup is needed.
    const auto is_directory = [&](const std::string& path) { return path == m_folder_text; };
    // A file path splits into the folder to open the dialog in and the name to suggest. A folder
    // yields no name.
    EXPECT_EQ(dialog_start(file, is_directory), (DialogStart{m_folder_text, "\xC3\xA9t\xC3\xA9.png"}));
    EXPECT_EQ(dialog_start(m_folder_text, is_directory), (DialogStart{m_folder_text, std::nullopt}));
}

TEST_F(PathsAsText, TheRootOfTheFileSystemOrOfADriveOpensEverythingBelowIt) {
    // "/" here, the drive of the temporary folder ("C:\") on Windows.
    const std::string root = path_text(m_root.root_path());
    FileWriteScope children;
    // "children" of the root admits a file directly in it but not the test folder's file further
    // down. "subtree" admits both.
    ASSERT_TRUE(children.allow_directory(root, FileWriteScope::Depth::children));
    const fs::path top_level = m_root.root_path() / "quorvel-not-written.txt";
    EXPECT_TRUE(allows(children, path_text(top_level)));
    EXPECT_FALSE(allows(children, path_text(m_folder / "a.png")));

    FileWriteScope subtree;
    ASSERT_TRUE(subtree.allow_directory(root, FileWriteScope::Depth::subtree));
    EXPECT_TRUE(allows(subtree, path_text(m_folder / "a.png")));
}

TEST_F(PathsAsText, FileUrlsNameTheSystemsOwnAbsolutePaths) {
    FileWriteScope scope;
    ResourceTable resources;
    GrantTable grants = *build_grant_table("https://studio.quorvel.com");
    CommandRouter router{grants};
    add_fs_commands(router, {.scope = scope, .resources = resources, .base_directories = {}});
    ASSERT_TRUE(scope.allow_directory(m_folder_text, FileWriteScope::Depth::children));

    // file:///tmp/… here, file:///C:/Users/… on Windows.
    std::string url_path = generic_path_text(m_folder / "from-url.txt");
    if (!url_path.starts_with('/')) url_path.insert(0, "/");
    CommandCall call;
    call.command = "plugin:fs|write_file";
    // The router must turn this file URL into the folder's path before the scope check.
    call.headers = {{"path", "file://" + url_path}};
    call.body = "via url";
    // Same origin the grant table was built for. owner holds the window label and the document
    // line.
    call.caller = {Caller::Kind::remote, "https://studio.quorvel.com/"};
    call.window_label = "main";
    call.owner = "main\ndoc-1";
    std::optional<CommandResult> result;
    router.dispatch(std::move(call), [&](CommandResult r) { result = std::move(r); });
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(*result) << result->error();
    // "via url" is 7 bytes.
    EXPECT_EQ(fs::file_size(m_folder / "from-url.txt"), 7u);
}

TEST_F(PathsAsText, TheHomeFolderIsMatchedInItsCanonicalForm) {
    std::ofstream(m_folder / "cat.png") << "png";
    // The home folder as the system gives it: "C:\Users\…" on Windows.
    const OpenerEnvironment environment{.open = {}, .home = path_text(m_root), .current_dir = path_text(m_root)};
    const CommandScope scope{{{{"path", "$HOME/**"}}}, {}};
    const auto opened = check_open_path(scope, path_text(m_folder / "cat.png"), {}, environment);
    ASSERT_TRUE(opened) << opened.error();
    // The result is the canonical path, as the file system resolves it.
    EXPECT_EQ(path_from_utf8(*opened), fs::canonical(m_folder / "cat.png"));
    // A relative path is resolved against current_dir, here the root.
    EXPECT_TRUE(check_open_path(scope, "zo\xC3\xAB/cat.png", {}, environment));
    // A file beside the root lies outside home.
    EXPECT_FALSE(check_open_path(scope, path_text(m_root.parent_path() / "elsewhere.png"), {}, environment));
}

}  // namespace
}  // namespace quorvel
