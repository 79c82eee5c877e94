/*
 * Builds the hand-off payload from the current directory and the command line, as split by
 * CommandLineToArgvW, both passed to encode_handoff as UTF-16.
 */
#include "platform/win32/launch_payload.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <vector>

#include "platform/win32/unique_handle.h"
#include "shell/handoff.h"

namespace quorvel::win32 {
namespace {

std::u16string to_u16(const wchar_t* text, std::size_t length) {
    // The reinterpretation holds on Windows, where wchar_t is a 16-bit UTF-16 unit like char16_t.
    return {reinterpret_cast<const char16_t*>(text), length};
}

std::u16string working_dir() {
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return {};
    std::wstring dir(needed, L'\0');
    const DWORD length = ::GetCurrentDirectoryW(needed, dir.data());
    // The first call's size includes the terminator, so a second length that is not smaller means
    // the directory changed in between; an empty directory is sent instead.
    if (length == 0 || length >= needed) return {};
    return to_u16(dir.data(), length);
}

}  // namespace

std::string launch_payload() {
    int count = 0;
    const UniqueArgv argv(::CommandLineToArgvW(::GetCommandLineW(), &count));
    std::vector<std::u16string> arguments;
    for (int i = 0; argv && i < count; ++i) {
        const wchar_t* argument = argv.get()[i];
        arguments.push_back(to_u16(argument, std::wcslen(argument)));
    }
    return encode_handoff(working_dir(), arguments);
}

}  // namespace quorvel::win32
