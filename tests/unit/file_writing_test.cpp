/*
 * Drives the file-system commands through a real CommandRouter against a throwaway folder tree,
 * and checks which paths a FileWriteScope opens and how writes, streams and writes sent in pieces
 * land on disk. The FileWriting fixture builds the tree, registers the fs commands with its scope,
 * resource table and a base-directory lookup, and sends each request as a remote page of one
 * origin. Each request carries an owner made of a window label and a document, joined by a
 * newline. The resource table ties open handles and unfinished piece writes to that owner, so
 * releasing the window drops them. Standalone tests cover dialog start paths, dialog option
 * decoding and SerialWorker ordering.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "bridge/dialog_service.h"
#include "bridge/fs_service.h"
#include "core/path_text.h"
#include "core/serial_worker.h"
#include "test_system.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary, so embedded NUL bytes and exact lengths survive the comparison.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A file URL's path: "/tmp/x" here, "/C:/Users/x" on Windows.
std::string url_path(const fs::path& path) {
    const std::string text = generic_path_text(path);
    return text.starts_with('/') ? text : "/" + text;
}

// A system message about a file, as the commands report it: its number decides.
bool is_system_error(const std::string& text, const std::string& before, int number) {
    // Only the prefix and the trailing OS error number are compared, because the wording of a
    // system message in between varies by platform.
    return text.starts_with(before) && text.ends_with("(os error " + std::to_string(number) + ")");
}

class FileWriting : public ::testing::Test {
protected:
    void SetUp() override {
        // A unique folder under the system temp directory, so separate runs do not see each
        // other's files.
        m_root = fs::temp_directory_path() / test::unique_name("file-writing");
        fs::create_directories(m_root / "pictures" / "sub" / "deeper");
        fs::create_directories(m_root / "elsewhere");
        std::ofstream(m_root / "pictures" / "existing.png") << "old";
        // make_symlink's result is kept because some systems cannot make links; tests then expect
        // "link-out" only when it exists.
        m_links = test::make_symlink(m_root / "elsewhere", m_root / "pictures" / "link-out");
        // Base directory 1 maps to the fixture root, and any other number is unknown, which
        // produces the "unknown base directory 99" error below.
        add_fs_commands(m_router, {.scope = m_scope, .resources = m_resources, .base_directories = [this](std::int64_t n) {
                                       return n == 1 ? std::optional<std::string>(m_root.string()) : std::nullopt;
                                   }});
    }
    void TearDown() override { fs::remove_all(m_root); }

    // The result is dereferenced right after dispatch, so these tests rely on the router answering
    // before dispatch returns. The default owner is page "doc-1" of window "main".
    CommandResult call(std::string command, nlohmann::json args, std::map<std::string, std::string> headers = {},
                       std::string body = {}, std::string owner = "main\ndoc-1") {
        CommandCall call;
        call.command = std::move(command);
        call.args = std::move(args);
        call.headers = std::move(headers);
        call.body = std::move(body);
        call.caller = {Caller::Kind::remote, "https://studio.quorvel.com/"};
        call.window_label = "main";
        call.owner = std::move(owner);
        std::optional<CommandResult> result;
        m_router.dispatch(std::move(call), [&](CommandResult r) { result = std::move(r); });
        return *result;
    }

    // One piece of a write whose body comes in pieces, as the isolated world sends it.
    CommandResult piece(const fs::path& path, const std::string& session, std::uint64_t offset, std::uint64_t total,
                        std::string body, std::string owner = "main\ndoc-1", std::string options = "undefined") {
        CommandCall call;
        call.command = "plugin:fs|write_file";
        call.headers = {{"path", path.string()}, {"options", std::move(options)}};
        call.body = std::move(body);
        call.piece = BodyPiece{session, offset, total};
        call.caller = {Caller::Kind::remote, "https://studio.quorvel.com/"};
        call.window_label = "main";
        call.owner = std::move(owner);
        std::optional<CommandResult> result;
        m_router.dispatch(std::move(call), [&](CommandResult r) { result = std::move(r); });
        return *result;
    }

    CommandResult write_file(const fs::path& path, std::string body, std::string options = "undefined") {
        return call("plugin:fs|write_file", nullptr, {{"path", path.string()}, {"options", options}}, std::move(body));
    }

    // What a write checks: the file's folder resolved, its name kept.
    bool allows(const fs::path& path) const {
        const auto target = WriteTarget::resolve(path.string());
        return target && m_scope.allows(target->canonical(), path.string());
    }

    // The folder's entries, to show that nothing was left behind.
    static std::vector<std::string> entries(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The names a folder of the fixture should hold: these and the link, where there is one.
    std::vector<std::string> expected_pictures(std::vector<std::string> names) const {
        if (m_links) names.push_back("link-out");
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
    bool m_links = false;
    // Grants for the studio origin that call() and piece() claim to come from; the router checks
    // callers against these.
    GrantTable m_grants = *build_grant_table("https://studio.quorvel.com");
    CommandRouter m_router{m_grants};
    FileWriteScope m_scope;
    ResourceTable m_resources;
};

// Allowing one file opens that file for any write mode, but not a sibling in the same folder.
TEST_F(FileWriting, AChosenFileOpensTheWayForThatFileOnly) {
    const fs::path chosen = m_root / "pictures" / "cat.png";
    ASSERT_TRUE(m_scope.allow_file(chosen.string()));
    // The explicit length 6 keeps the embedded NUL; the bytes must come back exactly as they were
    // written.
    EXPECT_EQ(write_file(chosen, std::string("\x89PNG\0\x01", 6)), nlohmann::json(nullptr));
    EXPECT_EQ(read(chosen), std::string("\x89PNG\0\x01", 6));
    EXPECT_EQ(write_file(chosen, "more", R"({"append":true})"), nlohmann::json(nullptr));
    EXPECT_EQ(read(chosen), std::string("\x89PNG\0\x01more", 10));
    // Another file where names differ in case, the same file where they do not.
    EXPECT_EQ(!write_file(m_root / "pictures" / "CAT.PNG", "more"), k_file_name_case == LetterCase::sensitive);

    // createNew on a file that already exists fails with the system's file-exists error, not with
    // a scope error.
    const auto create_new = write_file(chosen, "x", R"({"createNew":true})");
    ASSERT_FALSE(create_new);
    EXPECT_TRUE(is_system_error(create_new.error(), "failed to open file at path: " + chosen.string() + " with error: ",
                                test::k_errors.file_exists))
        << create_new.error();
    EXPECT_EQ(write_file(m_root / "pictures" / "dog.png", "x").error(),
              "forbidden path: " + (m_root / "pictures" / "dog.png").string());
    EXPECT_FALSE(fs::exists(m_root / "pictures" / "dog.png"));
}

// Depth::children opens only the direct entries of the folder, while Depth::subtree opens
// everything beneath it.
TEST_F(FileWriting, AChosenFolderOpensItsChildrenOrItsSubtree) {
    ASSERT_TRUE(m_scope.allow_directory((m_root / "pictures").string(), FileWriteScope::Depth::children));
    EXPECT_TRUE(allows(m_root / "pictures" / "a.png"));
    // Another folder where names differ in case, the same folder where they do not.
    EXPECT_EQ(allows(m_root / "PICTURES" / "a.png"), k_file_name_case == LetterCase::ignored);
    EXPECT_FALSE(allows(m_root / "pictures" / "sub" / "a.png"));
    // Links are resolved before the check, so a link out of the folder does not inherit its
    // permission.
    EXPECT_FALSE(allows(m_root / "pictures" / "link-out" / "a.png"));  // the link leads out, or is not there
    // A shared name prefix is not a parent folder: "picturesque.png" is a sibling of "pictures".
    EXPECT_FALSE(allows(m_root / "picturesque.png"));
    // A path whose folder cannot be resolved is refused rather than allowed.
    EXPECT_FALSE(allows(m_root / "missing-folder" / "a.png"));
    EXPECT_FALSE(allows("relative.png"));

    ASSERT_TRUE(m_scope.allow_directory((m_root / "pictures" / "sub").string(), FileWriteScope::Depth::subtree));
    EXPECT_TRUE(allows(m_root / "pictures" / "sub" / "deeper" / "a.png"));
    const std::string long_name(250, 'n');
    // A 250-character final name still passes, because only the folder is resolved and the name is
    // kept as given.
    EXPECT_TRUE(allows(m_root / "pictures" / "sub" / "deeper" / long_name));
}

// Every malformed request fails with this exact text, and none of them creates the file, as the
// last check confirms.
TEST_F(FileWriting, RequestsThatDoNotDecodeFailWithTheirText) {
    const fs::path chosen = m_root / "pictures" / "cat.png";
    ASSERT_TRUE(m_scope.allow_file(chosen.string()));
    const std::string path = chosen.string();
    struct Case {
        nlohmann::json args;
        std::map<std::string, std::string> headers;
        std::string text;
    };
    const Case cases[] = {
        {nullptr, {}, "missing file path"},
        {nullptr, {{"path", "%FF%FE"}}, "path is not a valid UTF-8"},
        {nullptr, {{"path", "https://studio.quorvel.com/cat.png"}}, "URL is not a valid path"},
        {nullptr, {{"path", "file://server/share/cat.png"}}, "URL is not a valid path"},
        {nullptr, {{"path", (m_root / "pictures" / ".." / "pictures" / "cat.png").string()}},
         "cannot traverse directory, rewrite the path without the use of `../`"},
        {nullptr, {{"path", path}, {"options", "{bad"}}, "invalid write file options {bad: expected a JSON value"},
        {nullptr, {{"path", path}, {"options", R"({"append":"yes"})"}},
         R"(invalid write file options {"append":"yes"}: invalid type: string "yes", expected a boolean)"},
        {nullptr, {{"path", path}, {"options", R"({"mode":-1})"}},
         R"(invalid write file options {"mode":-1}: invalid type: integer `-1`, expected u32)"},
        {nlohmann::json::array({1, 256}), {{"path", path}}, "invalid byte in the data to write: 256"},
        {nlohmann::json::array({1, "a"}), {{"path", path}}, "invalid byte in the data to write: \"a\""},
        {{{"bytes", 1}}, {{"path", path}}, "unexpected invoke body"},
        {nullptr, {{"path", "cat.png"}, {"options", R"({"baseDir":99})"}}, "unknown base directory 99"},
        {nullptr, {{"path", "cat.png"}}, "forbidden path: cat.png"},
    };
    for (const Case& c : cases) {
        const auto result = call("plugin:fs|write_file", c.args, c.headers);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error(), c.text);
    }
    EXPECT_FALSE(fs::exists(chosen));
}

TEST_F(FileWriting, PathsMayBeFileUrlsArraysOfBytesOrRelativeToABaseDirectory) {
    const fs::path chosen = m_root / "pictures" / "a b.png";
    ASSERT_TRUE(m_scope.allow_file(chosen.string()));
    EXPECT_TRUE(call("plugin:fs|write_file", nlohmann::json::array({104, 105}),
                     {{"path", "file%3A%2F%2F" + url_path(m_root / "pictures") + "%2Fa%2520b.png"}, {"options", "null"}}));
    EXPECT_EQ(read(chosen), "hi");
    // With baseDir 1, "pictures/a b.png" is resolved against the fixture root, reaching the same
    // allowed file.
    EXPECT_TRUE(call("plugin:fs|write_file", nullptr, {{"path", "pictures/a b.png"}, {"options", R"({"baseDir":1})"}}, "yo"));
    EXPECT_EQ(read(chosen), "yo");
}

TEST_F(FileWriting, StreamsWriteThroughAHandleThatOnlyItsPageMayUseAndClose) {
    const fs::path chosen = m_root / "pictures" / "stream.bin";
    ASSERT_TRUE(m_scope.allow_file(chosen.string()));
    // open returns a resource id; later writes name it either in a "rid" header or in the
    // arguments.
    const auto rid = call("plugin:fs|open", {{"path", chosen.string()}, {"options", {{"write", true}, {"create", true}, {"truncate", true}}}});
    ASSERT_TRUE(rid) << rid.error();
    // The result is the number of bytes written: 3 from a raw body here, and 2 from a data array
    // below.
    EXPECT_EQ(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "abc"), nlohmann::json(3));
    EXPECT_EQ(call("plugin:fs|write", {{"rid", *rid}, {"data", {100, 101}}}), nlohmann::json(2));
    // A different document in the same window cannot use the handle; the error reads as if the id
    // did not exist.
    EXPECT_EQ(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "x", "main\nother-doc").error(),
              "resource id " + rid->dump() + " is invalid");
    EXPECT_FALSE(call("plugin:resources|close", {{"rid", *rid}}, {}, {}, "main\nother-doc"));
    EXPECT_EQ(call("plugin:resources|close", {{"rid", *rid}}), nlohmann::json(nullptr));
    // A second close fails, because the first one removed the id.
    EXPECT_FALSE(call("plugin:resources|close", {{"rid", *rid}}));
    EXPECT_EQ(read(chosen), "abcde");
    EXPECT_EQ(call("plugin:fs|open", {{"path", (m_root / "x.bin").string()}, {"options", {{"write", true}}}}).error(),
              "forbidden path: " + (m_root / "x.bin").string());
}

// Releasing window "main" drops the handles of its pages, so a later write to the old id fails.
TEST_F(FileWriting, ResourcesOfAReplacedPageAreReleased) {
    const fs::path chosen = m_root / "pictures" / "stream.bin";
    ASSERT_TRUE(m_scope.allow_file(chosen.string()));
    const auto rid = call("plugin:fs|open", {{"path", chosen.string()}, {"options", {{"write", true}, {"create", true}}}});
    ASSERT_TRUE(rid);
    m_resources.release_window("main");
    EXPECT_FALSE(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "x"));
}

TEST(DialogStart, DefaultPathsOpenAFolderOrFillInAName) {
    // The dialog is given the system's separators: "\\" on Windows.
    const auto native = [](std::string text) {
        if (k_path_style == PathStyle::windows) std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    };
    // Stands in for the file system: only these two folders count as existing directories.
    const auto is_directory = [&](const std::string& path) {
        return path == native("/home/ann/Pictures") || path == native("/home/ann");
    };
    struct Case {
        const char* default_path;
        std::optional<std::string> folder;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"/home/ann/Pictures", "/home/ann/Pictures", std::nullopt},
        {"/home/ann/Pictures/cat.png", "/home/ann/Pictures", "cat.png"},
        {"/home/ann/Missing/cat.png", "/home/ann/Missing", "cat.png"},
        {"cat.png", std::nullopt, "cat.png"},
        {"/", "/", std::nullopt},
        {"/home/ann/..", "/home/ann/..", std::nullopt},
    };
    for (const Case& c : cases) {
        const DialogStart expected{c.folder ? std::optional<std::string>(native(*c.folder)) : std::nullopt, c.name};
        EXPECT_EQ(dialog_start(c.default_path, is_directory), expected) << c.default_path;
    }
}

TEST(DialogRequest, DecodesOptionsAndRefusesWrongTypes) {
    const auto no_dirs = [](const std::string&) { return false; };
    // Decodes title, filters, multiple, directory and pickerMode from the options; the checks read
    // back the first three.
    const auto request = decode_dialog_request(
        {{"options", {{"title", "Save image"}, {"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}},
                      {"multiple", true}, {"directory", false}, {"pickerMode", "image"}}}},
        FileDialogRequest::Kind::open, no_dirs);
    ASSERT_TRUE(request) << request.error();
    EXPECT_EQ(request->title, "Save image");
    ASSERT_EQ(request->filters.size(), 1u);
    EXPECT_EQ(request->filters[0].extensions, (std::vector<std::string>{"png", "jpg"}));
    EXPECT_TRUE(request->multiple);
    // Missing options are accepted and decode to a default request.
    EXPECT_TRUE(decode_dialog_request({}, FileDialogRequest::Kind::save, no_dirs));

    struct Case {
        nlohmann::json args;
        const char* text;
    };
    const Case cases[] = {
        {{{"options", {{"multiple", "yes"}}}},
         "invalid args `options` for command `open`: invalid type: string \"yes\", expected a boolean"},
        {{{"options", {{"filters", {{{"name", "x"}}}}}}}, "invalid args `options` for command `open`: missing field `extensions`"},
        {{{"options", 5}}, "invalid args `options` for command `open`: invalid type: integer `5`, expected a map"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_dialog_request(c.args, FileDialogRequest::Kind::open, no_dirs);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), c.text);
    }
}

// answer_dialog widens the scope to the chosen paths before returning them, so the page may write
// to them as soon as it has the answer.
TEST_F(FileWriting, DialogAnswersWidenTheScopeBeforeTheyAreSent) {
    FileDialogRequest save{.kind = FileDialogRequest::Kind::save};
    // A cancelled dialog (nullopt) answers null and adds nothing to the scope.
    EXPECT_EQ(answer_dialog(save, std::nullopt, m_scope), nlohmann::json(nullptr));
    const std::string chosen = (m_root / "pictures" / "new.png").string();
    // A save answer with one path is a single string, not an array.
    EXPECT_EQ(answer_dialog(save, std::vector<std::string>{chosen}, m_scope), nlohmann::json(chosen));
    EXPECT_TRUE(allows(chosen));

    FileDialogRequest folders{.kind = FileDialogRequest::Kind::open, .multiple = true, .directory = true};
    const std::string folder = (m_root / "elsewhere").string();
    // A folder chosen in a multiple, directory dialog comes back as an array and opens the files
    // inside it.
    EXPECT_EQ(answer_dialog(folders, std::vector<std::string>{folder}, m_scope), nlohmann::json::array({folder}));
    EXPECT_TRUE(allows(folder + "/x.png"));
    // A chosen path whose folder cannot be resolved is reported as an error instead of being
    // allowed.
    EXPECT_EQ(answer_dialog(save, std::vector<std::string>{(m_root / "nowhere" / "x.png").string()}, m_scope).error(),
              "cannot resolve the chosen path " + (m_root / "nowhere" / "x.png").string());
}

// A NUL byte in the decoded path is refused wherever it sits, and nothing is created in the
// folder.
TEST_F(FileWriting, PathsWithANulByteAreRefused) {
    ASSERT_TRUE(m_scope.allow_directory((m_root / "pictures").string(), FileWriteScope::Depth::children));
    const std::string folder = (m_root / "pictures").string();
    struct Case {
        std::string header;
        const char* text;
    };
    const Case cases[] = {
        {folder + "/nul%00tail.bin", "path must not contain a NUL byte"},
        {folder + "/nul%00", "path must not contain a NUL byte"},
        {"%00" + folder + "/x.bin", "path must not contain a NUL byte"},
        {"file://" + url_path(m_root / "pictures") + "/nul%2500tail.bin", "URL is not a valid path"},
    };
    for (const Case& c : cases) {
        const auto result = call("plugin:fs|write_file", nullptr, {{"path", c.header}}, "x");
        ASSERT_FALSE(result) << c.header;
        EXPECT_EQ(result.error(), c.text) << c.header;
    }
    // The explicit length 13 keeps the NUL byte inside the path given as an argument to open.
    const auto opened = call("plugin:fs|open", {{"path", folder + std::string("/nul\0tail.bin", 13)},
                                                {"options", {{"write", true}, {"create", true}}}});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "path must not contain a NUL byte");
    EXPECT_EQ(entries(m_root / "pictures"), expected_pictures({"existing.png", "sub"}));
}

// Writes and truncating opens refuse anything that is not a regular file, and they do not follow
// links, not even to a target that does not exist yet.
TEST_F(FileWriting, OnlyRegularFilesAreWrittenAndNoLinkIsFollowed) {
    const fs::path folder = m_root / "pictures";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    std::ofstream(m_root / "elsewhere" / "outside.txt") << "outside";
    struct Case {
        const char* name;
        const char* error;
    };
    // Each kind the system can make here.
    std::vector<Case> cases = {{"sub", "not a regular file (a directory)"}};
    std::vector<std::string> names = {"existing.png", "sub"};
    if (test::make_symlink(m_root / "elsewhere" / "outside.txt", folder / "to-outside") &&
        test::make_symlink(m_root / "elsewhere" / "not-yet.txt", folder / "dangling")) {
        cases.push_back({"to-outside", "not a regular file (a symbolic link)"});
        cases.push_back({"dangling", "not a regular file (a symbolic link)"});
        names.insert(names.end(), {"to-outside", "dangling"});
    }
    if (test::make_named_pipe(folder / "pipe")) {
        cases.push_back({"pipe", "not a regular file (a named pipe)"});
        names.push_back("pipe");
    }
    // No write mode gets past the check: default, append, and explicit non-truncating with no
    // append.
    const std::string modes[] = {"undefined", R"({"append":true})", R"({"truncate":false,"append":false})"};
    for (const Case& c : cases) {
        const std::string path = (folder / c.name).string();
        for (const std::string& options : modes) {
            const auto written = write_file(folder / c.name, "x", options);
            ASSERT_FALSE(written) << c.name << options;
            EXPECT_EQ(written.error(), "failed to open file at path: " + path + " with error: " + c.error) << options;
        }
        const auto opened = call("plugin:fs|open", {{"path", path}, {"options", {{"write", true}, {"truncate", true}}}});
        ASSERT_FALSE(opened) << c.name;
        EXPECT_EQ(opened.error(), "failed to open file at path: " + path + " with error: " + c.error);
    }
    // The link targets stay untouched: the outside file keeps its text and the dangling target is
    // never created.
    EXPECT_EQ(read(m_root / "elsewhere" / "outside.txt"), "outside");
    EXPECT_FALSE(fs::exists(m_root / "elsewhere" / "not-yet.txt"));
    EXPECT_EQ(entries(folder), expected_pictures(names));
}

TEST_F(FileWriting, AReplacedFileKeepsItsPermissionsAndIsSwappedWhole) {
    const fs::path folder = m_root / "pictures";
    const fs::path existing = folder / "existing.png";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    // Windows files have no permission bits, only their folder's access rules.
    const bool bits = k_path_style == PathStyle::posix;
    const fs::perms rw_r = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    if (bits) fs::permissions(existing, rw_r);
    // Replacing a file keeps its earlier rw-r----- bits instead of taking the default bits of a
    // new file.
    ASSERT_EQ(write_file(existing, "new"), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "new");
    if (bits) {
        EXPECT_EQ(fs::status(existing).permissions(), rw_r);
    }

    // 416 in decimal is 0640 in octal (6·64 + 4·8), which is exactly rw_r.
    ASSERT_EQ(write_file(folder / "fresh.png", "f", R"({"mode":416})"), nlohmann::json(nullptr));  // 0640
    if (bits) {
        EXPECT_EQ(fs::status(folder / "fresh.png").permissions(), rw_r);
    }
    // create:false on a missing file fails with the system's not-found error, and leaves nothing
    // behind.
    const auto missing = write_file(folder / "missing.png", "x", R"({"create":false})");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(is_system_error(missing.error(),
                                "failed to open file at path: " + (folder / "missing.png").string() + " with error: ",
                                test::k_errors.not_found))
        << missing.error();
    EXPECT_EQ(entries(folder), expected_pictures({"existing.png", "fresh.png", "sub"}));
}

// A truncating stream writes somewhere else and puts its bytes in place only when it is closed.
TEST_F(FileWriting, ATruncatingStreamReplacesTheFileOnlyWhenClosed) {
    const fs::path folder = m_root / "pictures";
    const fs::path existing = folder / "existing.png";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    const nlohmann::json truncating = {{"write", true}, {"create", true}, {"truncate", true}};

    auto rid = call("plugin:fs|open", {{"path", existing.string()}, {"options", truncating}});
    ASSERT_TRUE(rid) << rid.error();
    EXPECT_EQ(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "fresh"), nlohmann::json(5));
    // Five bytes have been written, but the file still holds "old" until the close below.
    EXPECT_EQ(read(existing), "old");
    EXPECT_EQ(call("plugin:resources|close", {{"rid", *rid}}), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "fresh");

    // A page that goes away mid-stream leaves the old file as it was.
    rid = call("plugin:fs|open", {{"path", existing.string()}, {"options", truncating}});
    ASSERT_TRUE(rid);
    EXPECT_TRUE(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "half"));
    // Releasing the page discards the unfinished replacement, so the file keeps "fresh".
    m_resources.release_window("main");
    EXPECT_EQ(read(existing), "fresh");

    // A new file that someone else made meanwhile is not replaced.
    const fs::path created = folder / "created.png";
    // createNew together with truncate: the file is created only at close, and only if no one else
    // made it in the meantime.
    rid = call("plugin:fs|open", {{"path", created.string()}, {"options", {{"write", true}, {"createNew", true}, {"truncate", true}}}});
    ASSERT_TRUE(rid);
    EXPECT_TRUE(call("plugin:fs|write", nullptr, {{"rid", rid->dump()}}, "mine"));
    std::ofstream(created) << "theirs";
    // The close reports the system's file-exists error and leaves the other writer's content in
    // place.
    const auto closed = call("plugin:resources|close", {{"rid", *rid}});
    ASSERT_FALSE(closed);
    EXPECT_TRUE(is_system_error(closed.error(), "failed to write bytes to file with error: ", test::k_errors.file_exists))
        << closed.error();
    EXPECT_EQ(read(created), "theirs");
    EXPECT_EQ(entries(folder), expected_pictures({"created.png", "existing.png", "sub"}));
}

TEST_F(FileWriting, PiecesOfOneWriteLandInOrderAndOnlyTheLastOneReplacesTheFile) {
    const fs::path folder = m_root / "pictures";
    const fs::path existing = folder / "existing.png";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    const std::vector<std::string> untouched = expected_pictures({"existing.png", "sub"});

    // The first piece, 2 of 5 bytes, opens the write; the file keeps "old" until all 5 bytes have
    // arrived.
    EXPECT_EQ(piece(existing, "s1", 0, 5, "ab"), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "old");
    // Another page cannot add to it, and does not end it either.
    EXPECT_EQ(piece(existing, "s1", 2, 5, "XX", "main\nother-doc").error(),
              "failed to write bytes to file at path: " + existing.string() +
                  " with error: the earlier pieces of this write were abandoned");
    EXPECT_EQ(piece(existing, "s1", 2, 5, "cd"), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "old");
    // The last piece brings the total to 5 bytes, and only then is "abcde" swapped in whole.
    EXPECT_EQ(piece(existing, "s1", 4, 5, "e"), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "abcde");
    EXPECT_EQ(entries(folder), untouched);

    // Whatever breaks the order abandons the write: the old file stays, the temporary goes.
    const std::string broken = "failed to write bytes to file at path: " + existing.string() +
                               " with error: a piece of this write came out of order";
    struct Case {
        const char* what;
        std::function<CommandResult()> second;
        std::string error;
    };
    // Each case starts session s2 with "AB" and then breaks it in one way. Afterwards no further
    // piece is accepted, the file still reads "abcde", and no temporary file is left behind.
    const Case cases[] = {
        {"a gap", [&] { return piece(existing, "s2", 3, 5, "de"); }, broken},
        {"another total", [&] { return piece(existing, "s2", 2, 6, "cd"); }, broken},
        {"another file", [&] { return piece(folder / "other.png", "s2", 2, 5, "cd"); },
         "failed to write bytes to file at path: " + (folder / "other.png").string() +
             " with error: a piece of this write came out of order"},
        {"other options", [&] { return piece(existing, "s2", 2, 5, "cd", "main\ndoc-1", "{}"); }, broken},
        {"the page went away",
         [&] {
             m_resources.release_window("main");
             return piece(existing, "s2", 2, 5, "cd");
         },
         "failed to write bytes to file at path: " + existing.string() +
             " with error: the earlier pieces of this write were abandoned"},
        {"no piece for too long",
         [&] {
             // A cutoff one second in the future makes the open write count as idle, so it is
             // dropped before the next piece arrives.
             EXPECT_EQ(m_resources.drop_piece_writes_idle_since(ResourceTable::Clock::now() + std::chrono::seconds(1)), 0u);
             return piece(existing, "s2", 2, 5, "cd");
         },
         "failed to write bytes to file at path: " + existing.string() +
             " with error: the earlier pieces of this write were abandoned"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(piece(existing, "s2", 0, 5, "AB"), nlohmann::json(nullptr)) << c.what;
        EXPECT_EQ(c.second().error(), c.error) << c.what;
        EXPECT_FALSE(piece(existing, "s2", 2, 5, "CD")) << c.what;  // nothing goes on from there
        EXPECT_EQ(read(existing), "abcde") << c.what;
        EXPECT_EQ(entries(folder), untouched) << c.what;
    }

    // The first piece is checked as a whole write is.
    EXPECT_EQ(piece(m_root / "elsewhere" / "x.png", "s3", 0, 5, "ab").error(),
              "forbidden path: " + (m_root / "elsewhere" / "x.png").string());
}

// Each begin sends the first of two pieces and leaves its write open, counting toward both the
// per-page and the overall bound.
TEST_F(FileWriting, OnlySoManyWritesInPiecesAreOpenAtOnceForAPageAndOverAll) {
    const fs::path folder = m_root / "pictures";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    const auto begin = [&](const std::string& name, const std::string& page) {
        return piece(folder / name, name, 0, 2, "a", "main\n" + page);
    };
    const auto too_many = [&](const std::string& name) {
        return "failed to write bytes to file at path: " + (folder / name).string() +
               " with error: too many files are being written at once";
    };
    for (std::size_t i = 0; i < ResourceTable::k_max_piece_writes_per_page; ++i) {
        ASSERT_TRUE(begin('a' + std::to_string(i), "doc-1"));
    }
    // A write beyond the per-page bound is refused before it creates its file.
    EXPECT_EQ(begin("a-more", "doc-1").error(), too_many("a-more"));
    EXPECT_FALSE(fs::exists(folder / "a-more"));
    // A page that abandons its writes keeps no other page from saving.
    EXPECT_TRUE(begin("b0", "doc-2"));
    // Finishing one makes room.
    EXPECT_TRUE(piece(folder / "a0", "a0", 1, 2, "b"));
    EXPECT_TRUE(begin("a-more", "doc-1"));
    // Over all pages there is a bound too.
    std::size_t open = ResourceTable::k_max_piece_writes_per_page + 1;
    for (std::size_t i = 0; open < ResourceTable::k_max_piece_writes; ++i, ++open) {
        ASSERT_TRUE(begin('c' + std::to_string(i), 'p' + std::to_string(i / 4)));
    }
    EXPECT_EQ(begin("d", "a-new-page").error(), too_many("d"));
    // Releasing the window drops every unfinished write, so of all these files only the finished
    // "a0" exists.
    m_resources.release_window("main");
    EXPECT_EQ(entries(folder), expected_pictures({"a0", "existing.png", "sub"}));
}

TEST_F(FileWriting, AnAppendInPiecesAddsNothingUntilItsLastPiece) {
    const fs::path folder = m_root / "pictures";
    const fs::path existing = folder / "existing.png";
    const fs::path fresh = folder / "fresh.png";
    ASSERT_TRUE(m_scope.allow_directory(folder.string(), FileWriteScope::Depth::children));
    const std::string append = R"({"append":true})";
    const std::string append_new = R"({"append":true,"createNew":true})";

    // Abandoned after its first piece: by a page that goes away, or one that stops sending.
    ASSERT_EQ(piece(existing, "s1", 0, 5, "ab", "main\ndoc-1", append), nlohmann::json(nullptr));
    ASSERT_EQ(piece(fresh, "s2", 0, 5, "ab", "main\ndoc-1", append_new), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "old");
    EXPECT_FALSE(fs::exists(fresh));
    m_resources.release_window("main");
    EXPECT_EQ(read(existing), "old");
    EXPECT_EQ(entries(folder), expected_pictures({"existing.png", "sub"}));

    // Whole: the pieces are added to the end at once.
    ASSERT_EQ(piece(existing, "s3", 0, 5, "ab", "main\ndoc-1", append), nlohmann::json(nullptr));
    ASSERT_EQ(piece(existing, "s3", 2, 5, "cd", "main\ndoc-1", append), nlohmann::json(nullptr));
    EXPECT_EQ(read(existing), "old");
    ASSERT_EQ(piece(existing, "s3", 4, 5, "e", "main\ndoc-1", append), nlohmann::json(nullptr));
    // All three pieces land together after "old" when the last one arrives, and not before.
    EXPECT_EQ(read(existing), "oldabcde");
    ASSERT_EQ(piece(fresh, "s4", 0, 2, "x", "main\ndoc-1", append_new), nlohmann::json(nullptr));
    ASSERT_EQ(piece(fresh, "s4", 1, 2, "y", "main\ndoc-1", append_new), nlohmann::json(nullptr));
    EXPECT_EQ(read(fresh), "xy");
    EXPECT_EQ(entries(folder), expected_pictures({"existing.png", "fresh.png", "sub"}));
    // A file that appeared meanwhile is not taken over by a write meant to create it.
    ASSERT_EQ(piece(folder / "raced.png", "s5", 0, 2, "x", "main\ndoc-1", append_new), nlohmann::json(nullptr));
    std::ofstream(folder / "raced.png") << "theirs";
    EXPECT_FALSE(piece(folder / "raced.png", "s5", 1, 2, "y", "main\ndoc-1", append_new));
    EXPECT_EQ(read(folder / "raced.png"), "theirs");
    EXPECT_EQ(entries(folder), expected_pictures({"existing.png", "fresh.png", "raced.png", "sub"}));
}

// post_after runs due jobs in the order they become due, whatever order they were posted in.
// Destroying the worker drops jobs that are not yet due.
TEST(SerialWorker, RunsJobsPostedForLaterWhenTheyAreDueAndDropsThoseNotYetDue) {
    std::mutex mutex;
    std::vector<std::string> order;
    // Jobs run on the worker's thread, so order is guarded by the mutex on both sides.
    const auto note = [&](std::string what) {
        return [&, what] {
            const std::lock_guard lock(mutex);
            order.push_back(what);
        };
    };
    {
        SerialWorker worker;
        worker.post_after(std::chrono::hours(1), note("never"));
        worker.post_after(std::chrono::milliseconds(300), note("later"));
        worker.post_after(std::chrono::milliseconds(20), note("sooner"));
        worker.post(note("now"));
        // Polls for up to about five seconds, in 10 ms steps, until the three jobs that are due
        // have run. The scope then ends, destroying the worker with "never" still pending.
        for (int i = 0; i < 500; ++i) {
            {
                const std::lock_guard lock(mutex);
                if (order.size() == 3) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"now", "sooner", "later"}));
}

TEST(SerialWorker, RunsJobsInOrderOffTheCallersThread) {
    std::vector<int> order;
    std::thread::id ran_on;
    {
        SerialWorker worker;
        for (int i = 0; i < 100; ++i) {
            // The vector is read only after the worker's scope ends, which is after every posted
            // job has run.
            worker.post([&order, &ran_on, i] {
                order.push_back(i);
                ran_on = std::this_thread::get_id();
            });
        }
    }  // ends after the posted jobs
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // A different thread id shows that the jobs did not run on the thread that posted them.
    EXPECT_NE(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace quorvel
