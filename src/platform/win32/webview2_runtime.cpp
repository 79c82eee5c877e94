/*
 * Supplies the text and the blocking error dialog used when no WebView2 Runtime is found;
 * tell_runtime_missing fails after the dialog closes.
 */
#include "platform/win32/webview2_runtime.h"

#include <windows.h>

#include "platform/win32/wide_text.h"

namespace quorvel::win32 {

std::wstring runtime_missing_text() {
    return L"The WebView2 Runtime was not found. Please install it, then start the program again.\n\n"
           L"If it is installed already, it may have been installed for another user account only.";
}

Result<void> tell_runtime_missing(std::string_view product_name) {
    ::MessageBoxW(nullptr, runtime_missing_text().c_str(), to_wide(product_name).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return fail(ErrorKind::platform, "the WebView2 Runtime is not installed");
}

}  // namespace quorvel::win32
