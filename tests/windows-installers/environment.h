// The test programs take their texts from the environment, so that they arrive exactly as given.
#pragma once
#include <windows.h>

#include <string>

inline std::wstring environment(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}
