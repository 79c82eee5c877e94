// The program's files in the roaming application data, under a folder of the test's own.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/app_data_files.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

class AppDataFilesTest : public ::testing::Test {
protected:
    // Each run gets its own folder under the temporary directory: the non-ASCII letter makes every
    // path go through the wide-text conversion, and the process id keeps runs in parallel
    // processes apart.
    void SetUp() override {
        wchar_t temp[MAX_PATH]{};
        ::GetTempPathW(MAX_PATH, temp);
        m_root = std::wstring(temp) + L"quorvel-app-data-zoë-" + std::to_wstring(::GetCurrentProcessId());
        ::CreateDirectoryW(m_root.c_str(), nullptr);
    }
    void TearDown() override {
        // SHFileOperationW takes a list ended by two NULs; the appended L'\0' is the first and the
        // string's own terminator the second.
        std::wstring from = m_root + L'\0';
        SHFILEOPSTRUCTW remove{nullptr, FO_DELETE, from.c_str(), nullptr, FOF_NO_UI, FALSE, nullptr, nullptr};
        ::SHFileOperationW(&remove);
    }
    std::wstring m_root;
};

TEST_F(AppDataFilesTest, ReplacesWholeFilesInFoldersItCreatesAndLeavesNoTemporaries) {
    RoamingAppDataFiles files(from_wide(m_root));
    EXPECT_FALSE(files.read("com.example.ünï", ".state.json"));
    // A longer text followed by a shorter one: if the file were only overwritten in place,
    // "second" would keep the tail of the first text, so reading back exactly "second" shows that
    // the whole file was replaced.
    ASSERT_TRUE(files.replace("com.example.ünï", ".state.json", "first, and longer"));
    ASSERT_TRUE(files.replace("com.example.ünï", ".state.json", "second"));
    EXPECT_EQ(files.read("com.example.ünï", ".state.json").value_or("?"), "second");

    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW((m_root + L"\\com.example.ünï\\*").c_str(), &entry);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    std::vector<std::wstring> names;
    do {
        // Names not starting with '.' are kept, which drops only "." and "..". Dot names are kept
        // when their second letter is 's', so any leftover ".state.json.*" temporary would show up
        // next to ".state.json".
        if (entry.cFileName[0] != L'.' || entry.cFileName[1] == L's') names.emplace_back(entry.cFileName);
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
    EXPECT_EQ(names, std::vector<std::wstring>{L".state.json"});
}

TEST_F(AppDataFilesTest, RemovesTemporariesAnEarlierRunLeftAndNothingElse) {
    const std::wstring folder = m_root + L"\\app";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    // Only the six-character suffix is expected to go; the four-letter and eight-character
    // suffixes must stay.
    for (const wchar_t* name : {L".state.json.Ab3x9Z", L".state.json.keep", L".state.json.toolong1"}) {
        const HANDLE file = ::CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        ::CloseHandle(file);
    }
    RoamingAppDataFiles files(from_wide(m_root));
    ASSERT_TRUE(files.replace("app", ".state.json", "{}"));
    EXPECT_EQ(::GetFileAttributesW((folder + L"\\.state.json.Ab3x9Z").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(::GetFileAttributesW((folder + L"\\.state.json.keep").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(::GetFileAttributesW((folder + L"\\.state.json.toolong1").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(RoamingAppData, IsTheKnownFolder) {
    EXPECT_FALSE(roaming_app_data().empty());
}

}  // namespace
}  // namespace quorvel::win32
