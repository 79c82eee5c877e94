// Prints a shortcut's (.lnk) target, then on a second line its AppUserModelID, read through
// IShellLinkW and IPropertyStore as the shell reads them. Exit status 0 when both could be
// read (the identifier may be empty), 3 when the shell does not implement reading the
// property, 1 otherwise.
#include <windows.h>
#include <objbase.h>
#include <propkey.h>
#include <propvarutil.h>
#include <shobjidl.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
    int status = 1;
    IShellLinkW* link = nullptr;
    wchar_t target[MAX_PATH] = L"";
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
        IPersistFile* file = nullptr;
        IPropertyStore* store = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Load(argv[1], STGM_READ)) &&
            SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
            SUCCEEDED(link->QueryInterface(IID_IPropertyStore, reinterpret_cast<void**>(&store)))) {
            PROPVARIANT value;
            PropVariantInit(&value);
            std::printf("%ls\n", target);
            const HRESULT result = store->GetValue(PKEY_AppUserModel_ID, &value);
            if (result == E_NOTIMPL) status = 3;
            if (SUCCEEDED(result)) {
                std::printf("%ls\n", value.vt == VT_LPWSTR && value.pwszVal ? value.pwszVal : L"");
                status = 0;
            }
            PropVariantClear(&value);
        }
        if (store) store->Release();
        if (file) file->Release();
        link->Release();
    }
    CoUninitialize();
    return status;
}
