/*
 * Checks the Windows-side installer path piece by piece: which installer kind a download's first
 * bytes name, whether an ELF header fits this machine, how NSIS and MSI command lines are built
 * and escaped, and how ShellExecute codes become messages. The last tests drive ShellInstaller
 * through ShellWorld, where the fake launcher, the fake cleanup and the end_process callback
 * append to one shared log, so the order of cleanup, start and exit can be checked. A successful
 * start ends the process with status 0; a failed one rearms the cleanup instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "helpers.h"
#include "update/installer_args.h"
#include "update/installer_kind.h"
#include "update/shell_execute_error.h"
#include "update/shell_installer.h"

namespace quorvel::update {
namespace {

using testing::TempDir;

// Takes ints so that bytes above 0x7F can be written as plain numbers.
std::vector<std::byte> bytes(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int value : values) out.push_back(static_cast<std::byte>(value));
    return out;
}

std::vector<std::byte> bytes(std::string_view text) {
    const auto view = std::as_bytes(std::span(text.data(), text.size()));
    return {view.begin(), view.end()};
}

// A zip is recognised by any of three PK markers at the start, or by a local header marker after
// four leading bytes but not by an end marker there; markers one byte short, a lower-case z, a
// script and empty input are unrecognised.
TEST(Installer, RecognisedByFirstBytes) {
    const struct {
        std::vector<std::byte> head;
        std::optional<InstallerKind> kind;
    } cases[] = {
        {bytes("PK\x03\x04rest"), InstallerKind::zip},
        {bytes("PK\x05\x06"), InstallerKind::zip},
        {bytes("PK\x07\x08"), InstallerKind::zip},
        {bytes("PK00PK\x03\x04"), InstallerKind::zip},
        {bytes("PK00PK\x05\x06"), std::nullopt},
        {bytes("PK\x03"), std::nullopt},
        {bytes("MZ"), InstallerKind::nsis},
        {bytes("MZ\x90\x00"), InstallerKind::nsis},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0}), InstallerKind::msi},
        {bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}), std::nullopt},
        {bytes("\x7f"
               "ELF\x02\x01"),
         InstallerKind::elf},
        {bytes("Mz"), std::nullopt},
        {bytes("#!/bin/sh\n"), std::nullopt},
        {bytes(""), std::nullopt},
    };
    // The index is streamed so a failing case can be found in the table.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(recognise_installer(cases[i].head), cases[i].kind) << i;

    EXPECT_TRUE(elf_fits_this_machine(bytes(testing::elf_header(2, 3, 62))));    // x86-64 position-independent
    EXPECT_TRUE(elf_fits_this_machine(bytes(testing::elf_header(2, 2, 62))));    // x86-64 fixed address
    EXPECT_FALSE(elf_fits_this_machine(bytes(testing::elf_header(2, 3, 183))));  // aarch64
    EXPECT_FALSE(elf_fits_this_machine(bytes(testing::elf_header(1, 3, 62))));   // 32-bit class
    EXPECT_FALSE(elf_fits_this_machine(bytes(testing::elf_header(2, 1, 62))));   // relocatable object
    // Nineteen bytes, one short of the 20-byte prefix, are not enough to accept.
    EXPECT_FALSE(elf_fits_this_machine(bytes(testing::elf_header(2, 3, 62).substr(0, 19))));
}

// passive adds /P and quiet /S, basic_ui no mode switch; restart adds /R, except for basic_ui,
// then /ARGS and the forwarded arguments escaped; without restart forwarded arguments are dropped;
// extra arguments go last as given, so x y stays unquoted.
TEST(Installer, NsisParameters) {
    const std::vector<std::string> none;
    const struct {
        InstallMode mode;
        bool restart;
        std::vector<std::string> forwarded;
        std::vector<std::string> extra;
        const char* expected;
    } cases[] = {
        {InstallMode::passive, true, none, none, "/P /UPDATE /R /ARGS"},
        {InstallMode::quiet, true, none, none, "/S /UPDATE /R /ARGS"},
        {InstallMode::basic_ui, true, none, none, "/UPDATE /ARGS"},
        {InstallMode::passive, false, {"--flag"}, none, "/P /UPDATE"},
        {InstallMode::passive,
         true,
         {"--flag", "C:\\Users\\Ann Lee\\pic.png"},
         none,
         "/P /UPDATE /R /ARGS --flag \"C:\\Users\\Ann Lee\\pic.png\""},
        {InstallMode::quiet, true, {"a"}, {"/D=C:\\Apps", "x y"}, "/S /UPDATE /R /ARGS a /D=C:\\Apps x y"},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(join_parameters(nsis_parameters({item.mode, item.restart, item.forwarded, item.extra})),
                  item.expected);
    }
    // Arguments are quoted when empty, holding whitespace or starting with a slash; a quote gets a
    // backslash and backslashes before it are doubled, so a, backslash, quote, b becomes a, three
    // backslashes, quote, b; trailing backslashes are doubled only when a closing quote follows.
    const std::pair<const char*, const char*> escapes[] = {
        {"--flag", "--flag"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"a\tb", "\"a\tb\""},
        {"/x", "\"/x\""},
        {"a\"b", "a\\\"b"},
        {"a\\\"b", "a\\\\\\\"b"},
        {"C:\\dir\\", "C:\\dir\\"},
        {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
    };
    for (const auto& [argument, escaped] : escapes) EXPECT_EQ(escape_nsis_argument(argument), escaped) << argument;
}

// The line starts with /i and the quoted package path, then /passive, /qb+ or /quiet by mode,
// always /promptrestart, the extra arguments, and only with restart AUTOLAUNCHAPP=True plus the
// forwarded arguments inside LAUNCHAPPARGS.
TEST(Installer, MsiParameters) {
    const struct {
        InstallMode mode;
        bool restart;
        std::vector<std::string> forwarded;
        std::vector<std::string> extra;
        const char* expected;
    } cases[] = {
        {InstallMode::passive,
         true,
         {},
         {},
         "/i \"C:\\Tmp\\Quorvel Cloud.msi\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\""},
        {InstallMode::basic_ui,
         false,
         {"x"},
         {"/L*V", "log.txt"},
         "/i \"C:\\Tmp\\Quorvel Cloud.msi\" /qb+ /promptrestart /L*V log.txt"},
        {InstallMode::quiet,
         true,
         {"--flag", "a b"},
         {"X=1"},
         "/i \"C:\\Tmp\\Quorvel Cloud.msi\" /quiet /promptrestart X=1 AUTOLAUNCHAPP=True "
         "LAUNCHAPPARGS=\"--flag \"\"a b\"\"\""},
    };
    for (const auto& item : cases) {
        EXPECT_EQ(join_parameters(msi_parameters("C:\\Tmp\\Quorvel Cloud.msi",
                                                 {item.mode, item.restart, item.forwarded, item.extra})),
                  item.expected);
    }
    // Inside the quoted property a wrapping quote is written as two quotes and an embedded quote
    // as four, so say "hi" ends in six; an argument starting with a dash has only the part after =
    // quoted, other spaced arguments are quoted whole, and trailing backslashes are doubled before
    // the closing quotes.
    const std::pair<const char*, const char*> escapes[] = {
        {"", "\"\"\"\""},
        {"plain", "plain"},
        {"--opt=x", "--opt=x"},
        {"a b", "\"\"a b\"\""},
        {"say \"hi\"", "\"\"say \"\"\"\"hi\"\"\"\"\"\""},
        {"--path=C:\\a b", "--path=\"\"C:\\a b\"\""},
        {"-x=\"q\"", "-x=\"\"\"\"\"\"q\"\"\"\"\"\""},
        {"x=a b", "\"\"x=a b\"\""},
        {"C:\\some dir\\", "\"\"C:\\some dir\\\\\"\""},
        {"--out=C:\\a b\\\\", "--out=\"\"C:\\a b\\\\\\\\\"\""},
        {"C:\\nospace\\", "C:\\nospace\\"},
    };
    for (const auto& [argument, escaped] : escapes) EXPECT_EQ(escape_msi_argument(argument), escaped) << argument;
    // With a system root the full System32 path is built; without one only the bare program name
    // is returned.
    EXPECT_EQ(msiexec_path("C:\\Windows"), "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_EQ(msiexec_path(std::nullopt), "msiexec.exe");
}

// Codes 0 and 26 to 32 get fixed texts, 2, 3, 5, 8 and 11 take the system's text with the code
// appended, and any other code gets a generic line naming ShellExecuteW.
TEST(Installer, ShellExecuteCodeTexts) {
    const auto system = [](long code) { return "system text " + std::to_string(code); };
    const std::pair<long, const char*> cases[] = {
        {0, "the system is out of memory or resources"},
        {2, "system text 2 (os error 2)"},
        {3, "system text 3 (os error 3)"},
        {5, "system text 5 (os error 5)"},
        {8, "system text 8 (os error 8)"},
        {11, "system text 11 (os error 11)"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {29, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {4, "ShellExecuteW failed with code 4"},
        {12, "ShellExecuteW failed with code 12"},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(shell_execute_failure_message(code, system), text) << code;
}

// Records each file and parameter line it is asked to open and returns code; the default 42 lets
// the install succeed, as the first hand-off test shows, while 5 makes it fail.
class FakeLauncher final : public InstallerLauncher {
public:
    long code = 42;
    std::vector<std::pair<std::filesystem::path, std::string>> started;
    // Points at the shared ShellWorld log and must be set before open is called.
    std::vector<std::string>* log = nullptr;
    long open(const std::filesystem::path& file, const std::string& parameters) override {
        started.emplace_back(file, parameters);
        log->push_back("open");
        return code;
    }
};

class FakeCleanup final : public ExitCleanup {
public:
    std::vector<std::string>* log = nullptr;
    void run() override { log->push_back("cleanup"); }
    void rearm() override { log->push_back("rearm"); }
};

// Members are built in declaration order, so temp, launcher and cleanup exist before installer
// receives their path and addresses; the log pointers are filled in the constructor body before
// any install runs.
struct ShellWorld {
    TempDir temp;
    std::vector<std::string> log;
    FakeLauncher launcher;
    FakeCleanup cleanup;
    ShellInstaller installer;
    ShellWorld()
        : installer(
              ShellInstallerPorts{.temp_root = temp.path(),
                                  .system_root = "C:\\Windows",
                                  .launcher = &launcher,
                                  .cleanup = &cleanup,
                                  .end_process = [this](int status) { log.push_back("end " + std::to_string(status)); },
                                  .system_message = [](long) { return std::string("Access is denied."); }}) {
        launcher.log = &log;
        cleanup.log = &log;
    }
    std::vector<std::filesystem::path> stored() const {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path()))
            files.push_back(entry.path());
        return files;
    }
};

// args[0] is the program's own path; only the entries after it reach the installer parameters
// checked below.
AvailableUpdate update_for_install() {
    AvailableUpdate update;
    update.app_name = "Quorvel Cloud";
    update.version = "0.2.0";
    update.args = {"C:\\Apps\\quorvel-cloud.exe", "--flag", "C:\\my pics"};
    return update;
}

TEST(Installer, ShellHandOffStoresCleansUpStartsAndEnds) {
    ShellWorld world;
    ASSERT_TRUE(world.installer.install(update_for_install(), testing::chunks_of("MZ installer")));
    // Cleanup runs before the installer is opened, and the process is ended with status 0 only
    // after a successful open.
    EXPECT_EQ(world.log, (std::vector<std::string>{"cleanup", "open", "end 0"}));
    ASSERT_EQ(world.launcher.started.size(), 1u);
    const auto& [file, parameters] = world.launcher.started[0];
    EXPECT_EQ(file.filename(), "Quorvel Cloud-0.2.0-installer.exe");
    EXPECT_TRUE(file.parent_path().filename().string().starts_with("Quorvel Cloud-0.2.0-updater-"));
    EXPECT_EQ(parameters, "/P /UPDATE /R /ARGS --flag \"C:\\my pics\"");
    EXPECT_EQ(testing::read_file(file), "MZ installer");

    ShellWorld msi;
    // Sixteen bytes starting with the bytes the recognition table maps to msi, so the stored
    // package is started through msiexec.
    const std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 package", 16);
    ASSERT_TRUE(msi.installer.install(update_for_install(), testing::chunks_of(package)));
    const auto& [program, msi_parameters] = msi.launcher.started.at(0);
    EXPECT_EQ(program, "C:\\Windows\\System32\\msiexec.exe");
    const auto stored = msi.stored();
    const auto installer =
        std::find_if(stored.begin(), stored.end(), [](const auto& p) { return p.extension() == ".msi"; });
    ASSERT_NE(installer, stored.end());
    EXPECT_EQ(msi_parameters,
              "/i \"" + installer->string() +
                  "\" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--flag \"\"C:\\my pics\"\"\"");

    ShellWorld zip;
    // The archive holds a readme beside the package; the package is found and started through
    // msiexec while the readme is ignored.
    const auto archive = testing::make_zip({{"readme.txt", "r"}, {"Quorvel Cloud.msi", package}});
    ASSERT_TRUE(zip.installer.install(update_for_install(), testing::chunks_of(archive)));
    EXPECT_EQ(zip.launcher.started.at(0).first, "C:\\Windows\\System32\\msiexec.exe");
    EXPECT_NE(zip.launcher.started.at(0).second.find("Quorvel Cloud.msi\" /passive"), std::string::npos);
}

TEST(Installer, FailedStartUndoesTheCleanUpAndTheInstallerFile) {
    ShellWorld world;
    world.launcher.code = 5;
    const auto result = world.installer.install(update_for_install(), testing::chunks_of("MZ installer"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (UpdateError{UpdateErrorKind::io, "Access is denied. (os error 5)"}));
    // The cleanup done before the start is rearmed once open fails, and the process is not ended.
    EXPECT_EQ(world.log, (std::vector<std::string>{"cleanup", "open", "rearm"}));
    const auto stored = world.stored();
    ASSERT_EQ(stored.size(), 1u);  // the directory stays, the installer file does not
    EXPECT_TRUE(std::filesystem::is_directory(stored[0]));
}

// Recognition happens before any cleanup: a script and an ELF binary are refused as unknown
// formats, and a zip with no installer inside gets its own message.
TEST(Installer, ShellHandOffRefusesWhatItCannotStart) {
    const struct {
        std::string data;
        const char* message;
    } cases[] = {
        {"#!/bin/sh\necho hi\n", "invalid updater binary format"},
        {testing::elf_header(2, 3, 62), "invalid updater binary format"},
        {testing::make_zip({{"readme.txt", "r"}}), "binary for the current target not found in the archive"},
    };
    for (const auto& item : cases) {
        ShellWorld world;
        const auto result = world.installer.install(update_for_install(), testing::chunks_of(item.data));
        ASSERT_FALSE(result) << item.message;
        EXPECT_EQ(result.error().message, item.message);
        EXPECT_TRUE(world.log.empty());  // nothing cleaned up, nothing started
    }
}

}  // namespace
}  // namespace quorvel::update
