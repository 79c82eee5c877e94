// The Windows hand-off with the real shell: a recording program stands in for the installer
// and for msiexec, and tells what the shell started it with.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "core/utf16.h"
#include "core/path_text.h"
#include "update/shell_system.h"
#include "windows_test_support.h"

namespace quorvel::update {
namespace {

using quorvel::testing::TestFolder;

// Records the order of calls, so a test can tell a cleanup alone from a cleanup followed by rearm.
class LoggingCleanup final : public ExitCleanup {
public:
    std::vector<std::string> log;
    void run() override { log.emplace_back("cleanup"); }
    void rearm() override { log.emplace_back("rearm"); }
};

// What the recording program saw: its own path, and the parameters after it.
struct Started {
    std::filesystem::path program;
    std::string parameters;
};

class HandOff : public ::testing::Test {
protected:
    // The recording program writes to the file named in QUORVEL_TEST_RECORD. The destructor
    // removes the variable so later tests start without it.
    HandOff() : m_folder(L"handoff"), m_record(m_folder.path() / "record.txt") {
        SetEnvironmentVariableW(L"QUORVEL_TEST_RECORD", m_record.c_str());
        // The recorder serves both as the installer's bytes and as a copied msiexec.
        m_recorder = quorvel::testing::test_program_folder() / "installer_recorder.exe";
    }
    ~HandOff() override { SetEnvironmentVariableW(L"QUORVEL_TEST_RECORD", nullptr); }

    static AvailableUpdate update() {
        AvailableUpdate update;
        update.app_name = "Quorvel Cloud";
        update.version = "0.2.0";
        // The first argument is the running program's own path. The expected parameters below
        // leave it out and keep the rest, quoting the one with a space.
        update.args = {"C:\\Program Files\\Quorvel Cloud\\quorvel-cloud.exe", "--flag", "C:\\my pics\\zoë"};
        return update;
    }

    static ByteChunks chunks(const std::string& bytes) {
        ByteChunks chunks;
        chunks.append(std::as_bytes(std::span(bytes)));
        return chunks;
    }

    // These are the real shell ports, but temp files stay inside the test folder and the system
    // root is the one given. end_process only records the status, so the test process keeps
    // running.
    ShellInstallerPorts ports(std::optional<std::string> system_root) {
        ShellInstallerPorts ports = shell_installer_ports(m_cleanup);
        ports.temp_root = m_folder.path() / "temp";
        ports.system_root = std::move(system_root);
        ports.end_process = [this](int status) { m_ended = status; };
        std::filesystem::create_directories(ports.temp_root);
        return ports;
    }

    std::optional<Started> started() const {
        // The file can exist before its content is written, so it is awaited first and then polled
        // until it is non-empty. Only the first wait decides the nullopt.
        if (!quorvel::testing::wait_until([&] { return std::filesystem::exists(m_record); })) return std::nullopt;
        std::string bytes;
        quorvel::testing::wait_until([&] {
            bytes = quorvel::testing::read_bytes(m_record);
            return !bytes.empty();
        });
        // The record is UTF-16: halving the byte count drops an odd last byte. The first line is
        // the started program's path, and the rest becomes the UTF-8 parameters.
        std::wstring text(bytes.size() / 2, L'\0');
        std::copy_n(bytes.data(), text.size() * 2, reinterpret_cast<char*>(text.data()));
        const std::size_t line_break = text.find(L'\n');
        // A record without a line break answers nullopt.
        if (line_break == std::wstring::npos) return std::nullopt;
        const std::wstring parameters = text.substr(line_break + 1);
        return Started{text.substr(0, line_break), utf16_to_utf8(std::u16string(parameters.begin(), parameters.end()))};
    }

    std::vector<std::filesystem::path> stored_files() const {
        std::vector<std::filesystem::path> files;
        // Only regular files count, found recursively, so empty working folders left under temp
        // are not counted.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.path() / "temp"))
            if (entry.is_regular_file()) files.push_back(entry.path());
        return files;
    }

    TestFolder m_folder;
    std::filesystem::path m_record;
    std::filesystem::path m_recorder;
    LoggingCleanup m_cleanup;
    std::optional<int> m_ended;
};

TEST_F(HandOff, StartsTheNsisInstallerWithTheUpdateParameters) {
    ShellInstaller installer(ports("C:\\windows"));
    // The installer bytes are the recorder itself, so running the stored installer makes the
    // recorder log what it got.
    ASSERT_TRUE(installer.install(update(), chunks(quorvel::testing::read_bytes(m_recorder))));

    const auto seen = started();
    ASSERT_TRUE(seen) << "the installer did not start";
    EXPECT_EQ(seen->parameters, "/P /UPDATE /R /ARGS --flag \"C:\\my pics\\zoë\"");
    EXPECT_EQ(seen->program.filename(), "Quorvel Cloud-0.2.0-installer.exe");
    EXPECT_TRUE(path_text(seen->program.parent_path().filename()).starts_with("Quorvel Cloud-0.2.0-updater-"));
    EXPECT_EQ(m_ended, 0);
    EXPECT_EQ(m_cleanup.log, std::vector<std::string>{"cleanup"});
    // After a successful start, exactly one file remains under temp: the installer.
    EXPECT_EQ(stored_files().size(), 1u);  // the started installer stays
}

TEST_F(HandOff, StartsAnMsiPackageThroughMsiexecUnderSystemRoot) {
    const auto system_root = m_folder.path() / "windows";
    std::filesystem::create_directories(system_root / "System32");
    std::filesystem::copy_file(m_recorder, system_root / "System32" / "msiexec.exe");
    ShellInstaller installer(ports(path_text(system_root)));
    // The length is given explicitly so the exact bytes are used. Their start makes the installer
    // store the package as .msi and run it through System32\msiexec.exe under the given root.
    const std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a package", 18);
    ASSERT_TRUE(installer.install(update(), chunks(package)));

    const auto seen = started();
    ASSERT_TRUE(seen) << "msiexec did not start";
    EXPECT_TRUE(std::filesystem::equivalent(seen->program, system_root / "System32" / "msiexec.exe"));
    const auto stored = stored_files();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].filename(), "Quorvel Cloud-0.2.0-installer.msi");
    // Inside LAUNCHAPPARGS, each quote of the inner arguments is doubled.
    EXPECT_EQ(seen->parameters, "/i \"" + path_text(stored[0]) +
                                    "\" /passive /promptrestart AUTOLAUNCHAPP=True "
                                    "LAUNCHAPPARGS=\"--flag \"\"C:\\my pics\\zoë\"\"\"");
    EXPECT_EQ(m_ended, 0);
}

TEST_F(HandOff, AMissingProgramGivesTheSystemMessageAndLeavesNoInstaller) {
    // This root has no System32\msiexec.exe, so starting the package fails with system error 2.
    ShellInstaller installer(ports(path_text(m_folder.path() / "no-windows")));
    const std::string package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 a package", 18);
    const auto result = installer.install(update(), chunks(package));

    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, UpdateErrorKind::io);
    EXPECT_EQ(result.error().message, system_error_text(2) + " (os error 2)");
    // On failure the stored package is removed, cleanup is followed by rearm, and end_process is
    // never called.
    EXPECT_TRUE(stored_files().empty());
    EXPECT_EQ(m_cleanup.log, (std::vector<std::string>{"cleanup", "rearm"}));
    EXPECT_FALSE(m_ended);
}

TEST(ShellSystem, ReadsSystemRootOnlyWhenItIsValidUnicode) {
    class NoCleanup final : public ExitCleanup {
        void run() override {}
        void rearm() override {}
    } cleanup;
    wchar_t saved[MAX_PATH];
    // A length of 0 means the variable was unset, so the restore at the end deletes it again.
    const DWORD saved_length = GetEnvironmentVariableW(L"SYSTEMROOT", saved, MAX_PATH);

    const struct {
        const wchar_t* value;
        std::optional<std::string> read;
    } cases[] = {
        {L"D:\\Win dows", "D:\\Win dows"},
        {L"C:\\zo\u00EB", "C:\\zoë"},
        {L"C:\\bad\xD800", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& item : cases) {
        SetEnvironmentVariableW(L"SYSTEMROOT", item.value);
        EXPECT_EQ(shell_installer_ports(cleanup).system_root, item.read);
    }
    SetEnvironmentVariableW(L"SYSTEMROOT", saved_length > 0 ? saved : nullptr);
}

}  // namespace
}  // namespace quorvel::update
