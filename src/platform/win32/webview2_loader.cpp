/*
 * Loads the web view's loader library by full path from the running executable's folder and picks
 * up its two entry points: one that creates an environment and one that reports the installed
 * runtime's version. load builds the object and fails if either export is missing. Moving hands
 * the module over, so only one object frees it. com_error turns an HRESULT into an Error carrying
 * the system's text and its hex number.
 */
#include "platform/win32/webview2_loader.h"

#include <cstdio>
#include <utility>

#include "platform/win32/system_message.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

constexpr const wchar_t* k_loader_name = L"WebView2Loader.dll";

std::wstring program_folder() {
    // GetModuleFileNameW truncates and returns the buffer size when the path does not fit, so the
    // buffer doubles, MAX_PATH then twice that, until the length is below it.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    // The trailing slash is kept so the loader's name can be appended; no slash gives an empty
    // folder, which load rejects.
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Casts through void* to the typed pointer; a missing export gives nullptr.
template <class Function>
Function find(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace

Error com_error(const std::string& what, HRESULT result) {
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
    std::string text = system_message(static_cast<unsigned long>(result));
    // With system text the message reads "what: text (0x…)"; without it, "what: error 0x…".
    return Error{ErrorKind::platform, what + ": " + (text.empty() ? std::string("error ") + number : text + " (" + number + ")")};
}

Result<WebView2Loader> WebView2Loader::load() {
    const std::wstring folder = program_folder();
    if (folder.empty()) return fail(ErrorKind::platform, "cannot find the program's own folder");
    // A full path: the search flags only apply to the loader's own dependencies, which are the
    // system's.
    const std::wstring path = folder + k_loader_name;
    WebView2Loader loader;
    // These flags resolve the loader's own dependencies from its folder and System32 only.
    loader.m_module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (loader.m_module == nullptr) {
        return fail(ErrorKind::platform, "cannot load " + from_wide(path) + ": " + system_message(::GetLastError()));
    }
    loader.create_environment =
        find<decltype(&::CreateCoreWebView2EnvironmentWithOptions)>(loader.m_module, "CreateCoreWebView2EnvironmentWithOptions");
    loader.m_runtime_version = find<decltype(&::GetAvailableCoreWebView2BrowserVersionString)>(
        loader.m_module, "GetAvailableCoreWebView2BrowserVersionString");
    // Both must resolve, since runtime_version calls m_runtime_version without checking it.
    if (loader.create_environment == nullptr || loader.m_runtime_version == nullptr) {
        return fail(ErrorKind::platform, from_wide(path) + " is not a usable WebView2 loader");
    }
    return loader;
}

WebView2Loader::WebView2Loader(WebView2Loader&& other) noexcept
    : create_environment(std::exchange(other.create_environment, nullptr)),
      m_module(std::exchange(other.m_module, nullptr)),
      m_runtime_version(std::exchange(other.m_runtime_version, nullptr)) {}

WebView2Loader::~WebView2Loader() {
    if (m_module != nullptr) ::FreeLibrary(m_module);
}

Result<std::string> WebView2Loader::runtime_version() const {
    LPWSTR version = nullptr;
    const HRESULT result = m_runtime_version(nullptr, &version);
    // Owned before any return, so the string is freed on every path.
    const CoTaskString owned(version);
    // No runtime installed is an empty version, not an error; WebView2Engine::start turns it into
    // the missing-runtime dialog.
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return std::string();
    if (FAILED(result)) return Unexpected<Error>(com_error("cannot ask the WebView2 loader for the runtime", result));
    return owned ? from_wide(owned.get()) : std::string();
}

}  // namespace quorvel::win32
