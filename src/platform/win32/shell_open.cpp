#include "platform/win32/shell_open.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/com.h"
#include "platform/win32/system_message.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

Unexpected<Error> failure(unsigned long code) {
    return fail(ErrorKind::platform, system_message(code) + " (os error " + std::to_string(code) + ")");
}

// The error number behind the code the shell left in hInstApp: more telling than the
// thread's last error, which some shells leave at an unrelated value.
unsigned long error_of(const SHELLEXECUTEINFOW& info) {
    const auto code = reinterpret_cast<INT_PTR>(info.hInstApp);
    switch (code) {
        case SE_ERR_FNF: return ERROR_FILE_NOT_FOUND;
        case SE_ERR_PNF: return ERROR_PATH_NOT_FOUND;
        case SE_ERR_ACCESSDENIED: return ERROR_ACCESS_DENIED;
        case SE_ERR_OOM: return ERROR_NOT_ENOUGH_MEMORY;
        case SE_ERR_SHARE: return ERROR_SHARING_VIOLATION;
        case SE_ERR_ASSOCINCOMPLETE:
        case SE_ERR_NOASSOC: return ERROR_NO_ASSOCIATION;
        case SE_ERR_DDETIMEOUT:
        case SE_ERR_DDEFAIL:
        case SE_ERR_DDEBUSY: return ERROR_DDE_FAIL;
        case SE_ERR_DLLNOTFOUND: return ERROR_MOD_NOT_FOUND;
        default: return GetLastError();
    }
}

class ItemIdList {
public:
    ItemIdList() = default;
    ItemIdList(const ItemIdList&) = delete;
    ItemIdList& operator=(const ItemIdList&) = delete;
    ~ItemIdList() { CoTaskMemFree(m_list); }
    PIDLIST_ABSOLUTE get() const { return m_list; }
    PIDLIST_ABSOLUTE* put() { return &m_list; }

private:
    PIDLIST_ABSOLUTE m_list = nullptr;
};

}  // namespace

Result<void> shell_open(std::string_view address) {
    // The shell may hand the request to COM-based handlers, which want an apartment.
    const ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = to_wide(address);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No message boxes of the shell's own: the failure is the caller's to report.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = nullptr;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (ShellExecuteExW(&info)) return {};
    return failure(error_of(info));
}

Result<void> reveal_in_folder(std::string_view path) {
    const ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ItemIdList item;
    const HRESULT parsed = SHParseDisplayName(to_wide(path).c_str(), nullptr, item.put(), 0, nullptr);
    if (FAILED(parsed)) return failure(HRESULT_CODE(parsed));
    const HRESULT shown = SHOpenFolderAndSelectItems(item.get(), 0, nullptr, 0);
    if (FAILED(shown)) return failure(HRESULT_CODE(shown));
    return {};
}

}  // namespace quorvel::win32
