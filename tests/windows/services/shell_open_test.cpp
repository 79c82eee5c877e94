// What the opener reports when the system refuses.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "platform/win32/shell_open.h"
#include "platform/win32/system_message.h"
#include "core/path_text.h"
#include "windows_test_support.h"

namespace quorvel::win32 {
namespace {

// Builds the exact text a refusal should carry: the system's message for the code, then " (os
// error N)", e.g. code 2 gives "<message> (os error 2)".
std::string refusal(unsigned long code) { return system_message(code) + " (os error " + std::to_string(code) + ")"; }

TEST(ShellOpen, RefusalsCarryTheSystemMessageForTheirCode) {
    const quorvel::testing::TestFolder folder(L"opener");
    // This file exists but has an extension no program is registered for, so opening it fails for
    // lack of an association rather than for a missing file.
    const auto unknown = folder.path() / "picture.quorvel-unknown-type";
    std::ofstream(unknown) << "x";
    // This path is never created.
    const std::string missing = path_text(folder.path() / "missing.png");

    const auto opened_missing = shell_open(missing);
    ASSERT_FALSE(opened_missing);
    EXPECT_EQ(opened_missing.error().message, refusal(ERROR_FILE_NOT_FOUND));

    const auto opened_unknown = shell_open(path_text(unknown));
    ASSERT_FALSE(opened_unknown);
    EXPECT_EQ(opened_unknown.error().message, refusal(ERROR_NO_ASSOCIATION));

    // Revealing a missing file reports the same not-found refusal that opening it does.
    const auto revealed = reveal_in_folder(missing);
    ASSERT_FALSE(revealed);
    EXPECT_EQ(revealed.error().message, refusal(ERROR_FILE_NOT_FOUND));
}

}  // namespace
}  // namespace quorvel::win32
