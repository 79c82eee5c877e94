/*
 * Checks the path glob matcher and the opener's scope checks. The glob cases fix how "*", "**",
 * "?", brackets and backslash escapes treat separators and letter case. check_open_url matches
 * whole addresses against allow and deny patterns. The OpenPath fixture builds a temporary home
 * folder, an outside folder and symbolic links between them, so check_open_path can be shown to
 * resolve "..", relative paths and links before matching "$HOME" patterns, and to return the
 * resolved path or a refusal that names the path as given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bridge/opener_service.h"
#include "core/path_glob.h"
#include "core/path_text.h"
#include "test_system.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

TEST(PathGlob, StarsStopAtSeparatorsDoubleStarsDoNot) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    const Case cases[] = {
        {"/home/ann", "/home/ann", true},        {"/home/ann", "/home/ann/", false},
        {"/home/ann/**", "/home/ann/a/b.png", true}, {"/home/ann/**", "/home/ann", false},
        {"/home/ann/*", "/home/ann/a.png", true},  {"/home/ann/*", "/home/ann/a/b.png", false},
        {"/home/ann/*.png", "/home/ann/A.PNG", true}, {"/home/ann/?.png", "/home/ann/a.png", true},
        {"/home/ann/?", "/home/ann//", false},     {"/home/[a-c]nn", "/home/Bnn", true},
        {"/home/ann/\\*", "/home/ann/*", true},    {"/home/ann/\\*", "/home/ann/x", false},
        {"/HOME/ANN/**", "/home/ann/x", true},     {"**", "", true},
    };
    for (const Case& c : cases) {
        auto glob = PathGlob::compile(c.pattern, LetterCase::ignored);
        ASSERT_TRUE(glob) << c.pattern;
        EXPECT_EQ(glob->matches(c.path), c.matches) << c.pattern << " ~ " << c.path;
    }
    // A bracket left open fails to compile instead of being read as a literal.
    EXPECT_FALSE(PathGlob::compile("/a/[b", LetterCase::ignored));
    const auto sensitive = PathGlob::compile("/a/B", LetterCase::sensitive);
    EXPECT_FALSE(sensitive->matches("/a/b"));
    const std::string long_path = "/" + std::string(4000, 'a');
    // The path holds 4000 a's and no "b", so it can never match. Trying every way of sharing the
    // a's among the five "**" would take far too long, so this checks that false still comes back.
    EXPECT_FALSE(PathGlob::compile("/**a**a**a**a**b", LetterCase::ignored)->matches(long_path));
}

// Four allowed address patterns and no denied ones. Matching keeps case, so an upper-case scheme
// falls outside them.
const CommandScope k_url_scope{{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};

TEST(OpenUrl, AddressesMatchTheScopeCaseSensitively) {
    struct Case {
        const char* url;
        std::optional<std::string> program;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"https://elsewhere.example/a?b#c", {}, {}},
        {"http://x", {}, {}},
        {"mailto:a@b.example", {}, {}},
        {"tel:+15551234", {}, {}},
        {"HTTPS://elsewhere.example/", {}, "Not allowed to open url HTTPS://elsewhere.example/"},
        {"file:///etc/passwd", {}, "Not allowed to open url file:///etc/passwd"},
        {"javascript:alert(1)", {}, "Not allowed to open url javascript:alert(1)"},
        {"https://x/", "firefox", "Not allowed to open url https://x/ with firefox"},
    };
    // An empty optional means the address may be opened. Naming a program is refused even for an
    // allowed address, and the refusal names that program.
    for (const Case& c : cases) EXPECT_EQ(check_open_url(k_url_scope, c.url, c.program), c.refusal) << c.url;
    CommandScope denied = k_url_scope;
    denied.deny.push_back({{"url", "https://blocked.example/*"}});
    EXPECT_TRUE(check_open_url(denied, "https://blocked.example/x", {}));
}

class OpenPath : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = fs::temp_directory_path() / test::unique_name("opener-test");
        fs::create_directories(m_root / "home" / "Pictures");
        fs::create_directories(m_root / "outside");
        std::ofstream(m_root / "home" / "Pictures" / "cat.png") << "png";
        std::ofstream(m_root / "outside" / "secret.txt") << "secret";
        // The third link points at its own name, so resolving it never ends. Without links the
        // escape cases cannot run, hence the skip.
        if (!test::make_symlink(m_root / "outside", m_root / "home" / "link-out") ||
            !test::make_symlink(m_root / "outside" / "secret.txt", m_root / "home" / "file-out") ||
            !test::make_symlink("loop", m_root / "home" / "loop")) {
            GTEST_SKIP() << test::k_no_symlinks;
        }
        m_environment = {.open = {}, .home = (m_root / "home").string(), .current_dir = (m_root / "home").string()};
    }
    void TearDown() override { fs::remove_all(m_root); }

    Expected<std::string, std::string> check(const std::string& path, std::optional<std::string> program = {}) {
        const CommandScope scope{{{{"path", "$HOME"}}, {{"path", "$HOME/**"}}}, {}};
        return check_open_path(scope, path, program, m_environment);
    }

    fs::path m_root;
    OpenerEnvironment m_environment;
};

// A path as the opener is given it: with the system's separators ("\\" on Windows).
std::string native(std::string text) {
    if (k_path_style == PathStyle::windows) std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

TEST_F(OpenPath, AllowsTheHomeDirectoryAndWhatIsBelowIt) {
    const std::string home = m_environment.home;
    EXPECT_EQ(check(home).value(), home);
    EXPECT_EQ(check(home + "/Pictures/cat.png").value(), native(home + "/Pictures/cat.png"));
    EXPECT_EQ(check("Pictures/cat.png").value(), native(home + "/Pictures/cat.png"));  // relative to the current folder
    EXPECT_TRUE(check(home + "/Pictures/../Pictures/cat.png"));
    EXPECT_TRUE(check(home + "/not-yet-saved.png"));
    // "missing" does not exist, so its ".." is removed as text, leaving the existing cat.png.
    EXPECT_EQ(check(home + "/Pictures/missing/../cat.png").value(), native(home + "/Pictures/cat.png"));
}

TEST_F(OpenPath, RefusesWhatLeavesTheHomeDirectory) {
    const std::string home = m_environment.home;
    // A ".." after a link leaves the link's target, as the system resolves it, not the link.
    for (const std::string& path : {(m_root / "outside" / "secret.txt").string(), home + "/link-out/secret.txt",
                                    home + "/../outside/secret.txt", std::string("/etc/passwd"), home + "x",
                                    home + "/link-out", home + "/file-out", home + "/link-out/missing/..",
                                    home + "/link-out/secret.txt/..", home + "/file-out/x/..",
                                    home + "/missing/../link-out", home + "/./link-out/missing/../",
                                    home + "/loop", home + "/" + std::string(40000, 'a')}) {
        // Each path leaves home: plainly, by ".." above home, by a name that only starts like home
        // ("home" + "x"), through a link to a folder or file outside, by ".." after a link or a
        // file, by the self-pointing link, or by a very long name.
        const auto result = check(path);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), "Not allowed to open path " + path) << path;
    }
    EXPECT_EQ(check(home, "nautilus").error(), "Not allowed to open path " + home + " with nautilus");
}

TEST_F(OpenPath, HomeWithGlobCharactersMatchesOnlyItself) {
    // Windows names cannot hold "*" or "?".
    const fs::path odd = m_root / (k_path_style == PathStyle::windows ? "ho[m]e" : "ho[m]e*");
    fs::create_directories(odd);
    // "$HOME" must stand for this exact text. Read as a pattern, "ho[m]e" would match the plain
    // "home" folder, which the last check refuses.
    m_environment.home = odd.string();
    EXPECT_TRUE(check(odd.string()));
    EXPECT_FALSE(check((m_root / "home").string()));
}

}  // namespace
}  // namespace quorvel
