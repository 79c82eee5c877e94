// What the built executables carry: the icon group, the version and the manifest.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "program.h"

namespace quorvel::win32::testing {
namespace {

#pragma pack(push, 2)
// Packing to 2 bytes matches the resource's layout: each entry is 14 bytes and the header is 6,
// which the exact size check below depends on.
struct GroupIconEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Answers an empty view when the resource is absent. The view points into the loaded module, so it
// is valid only until FreeLibrary.
std::string_view resource(HMODULE module, const wchar_t* name, const wchar_t* type) {
    const HRSRC found = ::FindResourceW(module, name, type);
    if (found == nullptr) return {};
    return {static_cast<const char*>(::LockResource(::LoadResource(module, found))), ::SizeofResource(module, found)};
}

std::wstring version_string(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // Strings are looked up only in this one language and code-page block. An absent or
    // zero-length value answers an empty string.
    if (!::VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return {};
    return static_cast<const wchar_t*>(value);
}

// Each test runs once for every path function listed in the instantiation at the end of the file.
class Executable : public ::testing::TestWithParam<std::wstring (*)()> {};

TEST_P(Executable, CarriesTheIconGroupOfSixPngImages) {
    // Loaded as data and as an image resource, so the resources can be read without running any of
    // the program's code.
    const HMODULE module = ::LoadLibraryExW(GetParam()().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    const std::string_view group = resource(module, MAKEINTRESOURCEW(32512), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    // The group must hold six entries and nothing after them: 6 + 6 × 14 = 90 bytes.
    ASSERT_EQ(header.count, 6);
    ASSERT_EQ(group.size(), sizeof header + 6 * sizeof(GroupIconEntry));
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    for (int i = 0; i < 6; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + static_cast<std::size_t>(i) * sizeof entry, sizeof entry);
        // In an icon entry a width or height byte of 0 stands for 256. The expected sizes must
        // come in this order.
        EXPECT_EQ(entry.width == 0 ? 256 : entry.width, sizes[i]);
        EXPECT_EQ(entry.height == 0 ? 256 : entry.height, sizes[i]);
        EXPECT_EQ(entry.bit_count, 32);
        // Each entry's id names a separate icon resource, which must be PNG data, checked by its
        // leading signature.
        const std::string_view image = resource(module, MAKEINTRESOURCEW(entry.id), MAKEINTRESOURCEW(3));  // RT_ICON
        EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n")) << "image " << sizes[i];
    }
    // The manifest must request version 6 of the common controls.
    const std::string_view manifest = resource(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string_view::npos);
    EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string_view::npos);
    ::FreeLibrary(module);
}

TEST_P(Executable, CarriesTheVersionOfTheProduct) {
    const std::wstring path = GetParam()();
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    // A size of 0 means the file has no version resource.
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first. The high words carry major and build and the low words
    // minor and revision, so together the two halves give 0.1.1.0.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(1, 0));  // 0.1
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 1));  // .1.0
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(1, 0));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 1));
    EXPECT_EQ(version_string(info, L"ProductName"), L"Quorvel Cloud");
    EXPECT_EQ(version_string(info, L"FileDescription"), L"Quorvel Cloud");
    EXPECT_EQ(version_string(info, L"CompanyName"), L"Larkspan");
    EXPECT_EQ(version_string(info, L"FileVersion"), L"0.1.1");
    EXPECT_EQ(version_string(info, L"ProductVersion"), L"0.1.1");
}

INSTANTIATE_TEST_SUITE_P(Programs, Executable, ::testing::Values(&program_path, &fake_web_view_program_path));

}  // namespace
}  // namespace quorvel::win32::testing
