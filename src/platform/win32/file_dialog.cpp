/*
 * Runs a Windows Common Item Dialog for opening, saving or picking folders on a detached thread,
 * and reports the chosen local paths through a callback. On that thread, run_dialog joins a
 * single-threaded COM apartment and creates the dialog. It turns the filters into patterns, sets
 * the options, shows the dialog without an owner, and collects the paths. Any failure along the
 * way gives an empty result, the same as cancelling.
 */
#include "platform/win32/file_dialog.h"

#include <windows.h>
#include <shobjidl.h>

#include <memory>
#include <system_error>
#include <thread>

#include "platform/win32/com.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/wide_text.h"

namespace quorvel::win32 {
namespace {

// Owns the wide strings that the COMDLG_FILTERSPEC entries point into; entries stay valid only
// while this value lives and names and patterns are not modified.
struct FilterTexts {
    std::vector<std::wstring> names, patterns;
    std::vector<COMDLG_FILTERSPEC> entries;
};

// "*.png;*.jpg" for the extensions of one filter; "*" stands for every file.
FilterTexts filter_texts(const std::vector<FileFilter>& filters) {
    FilterTexts texts;
    for (const FileFilter& filter : filters) {
        std::wstring patterns;
        for (const std::string& extension : filter.extensions) {
            if (!patterns.empty()) patterns += L';';
            // For extensions {"png", "*"} this builds "*.png;*.*".
            patterns += extension == "*" ? L"*.*" : L"*." + to_wide(extension);
        }
        texts.names.push_back(to_wide(filter.name));
        texts.patterns.push_back(std::move(patterns));
    }
    // Entries are filled only once both vectors are complete, because an earlier push_back could
    // reallocate and leave the stored pointers dangling.
    for (std::size_t i = 0; i < filters.size(); ++i) texts.entries.push_back({texts.names[i].c_str(), texts.patterns[i].c_str()});
    return texts;
}

ComPtr<IShellItem> shell_item(const std::string& path) {
    ComPtr<IShellItem> item;
    SHCreateItemFromParsingName(to_wide(path).c_str(), nullptr, IID_IShellItem, item.put_void());
    return item;
}

void prepare(IFileDialog& dialog, const FileDialogRequest& request, const FilterTexts& filters) {
    const bool save = request.kind == FileDialogRequest::Kind::save;
    FILEOPENDIALOGOPTIONS options = 0;
    dialog.GetOptions(&options);
    // Results must be file-system paths, and browsing does not change the process's working
    // directory.
    options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
    // Multiple selection and folder picking apply to open dialogs only; a save request ignores
    // both flags.
    if (!save && request.multiple) options |= FOS_ALLOWMULTISELECT;
    if (!save && request.directory) options |= FOS_PICKFOLDERS;
    dialog.SetOptions(options);
    if (request.title) dialog.SetTitle(to_wide(*request.title).c_str());
    if (request.start.folder) {
        if (const auto folder = shell_item(*request.start.folder)) dialog.SetFolder(folder.get());
    }
    if (request.start.file_name) dialog.SetFileName(to_wide(*request.start.file_name).c_str());
    if (!filters.entries.empty()) dialog.SetFileTypes(static_cast<UINT>(filters.entries.size()), filters.entries.data());
}

std::optional<std::string> file_system_path(IShellItem& item) {
    wchar_t* name = nullptr;
    const HRESULT result = item.GetDisplayName(SIGDN_FILESYSPATH, &name);
    // Ownership of the returned text is taken before the result is checked, so the text is freed
    // on both paths.
    const CoTaskString path(name);
    if (FAILED(result)) return std::nullopt;
    return without_long_path_prefix(from_wide(path.get()));
}

// The chosen items that are local paths.
std::vector<std::string> chosen_paths(IFileDialog& dialog, FileDialogRequest::Kind kind) {
    std::vector<std::string> paths;
    ComPtr<IFileOpenDialog> open;
    ComPtr<IShellItemArray> items;
    // Open dialogs report through GetResults, which also covers multiple selection; save dialogs,
    // and open dialogs whose results cannot be read, fall back to the single GetResult.
    if (kind == FileDialogRequest::Kind::open && SUCCEEDED(dialog.QueryInterface(IID_IFileOpenDialog, open.put_void())) &&
        SUCCEEDED(open->GetResults(items.put()))) {
        DWORD count = 0;
        items->GetCount(&count);
        for (DWORD i = 0; i < count; ++i) {
            ComPtr<IShellItem> item;
            if (FAILED(items->GetItemAt(i, item.put()))) continue;
            if (auto path = file_system_path(*item.get())) paths.push_back(std::move(*path));
        }
        return paths;
    }
    ComPtr<IShellItem> item;
    if (SUCCEEDED(dialog.GetResult(item.put()))) {
        if (auto path = file_system_path(*item.get())) paths.push_back(std::move(*path));
    }
    return paths;
}

DialogResult run_dialog(const FileDialogRequest& request) {
    const ComApartment apartment(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (!apartment.joined()) return std::nullopt;
    ComPtr<IFileDialog> dialog;
    const CLSID& kind = request.kind == FileDialogRequest::Kind::save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
    if (FAILED(CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_IFileDialog, dialog.put_void())))
        return std::nullopt;
    const FilterTexts filters = filter_texts(request.filters);
    prepare(*dialog.get(), request, filters);
    // No owner: the main window stays usable, and a second call shows a second dialog.
    if (FAILED(dialog->Show(nullptr))) return std::nullopt;
    return chosen_paths(*dialog.get(), request.kind);
}

}  // namespace

void show_file_dialog(FileDialogRequest request, std::function<void(DialogResult)> done) {
    // Holding the callback in a shared pointer keeps it reachable from the catch below when the
    // thread cannot be started.
    auto shared_done = std::make_shared<std::function<void(DialogResult)>>(std::move(done));
    try {
        std::thread([request = std::move(request), shared_done]() noexcept { (*shared_done)(run_dialog(request)); })
            .detach();
    } catch (const std::system_error&) {
        (*shared_done)(std::nullopt);  // no thread for the dialog: as if cancelled
    }
}

std::string without_long_path_prefix(std::string path) {
    // \\?\UNC\server\share becomes \\server\share, and \\?\C:\dir becomes C:\dir.
    if (path.starts_with("\\\\?\\UNC\\")) return "\\\\" + path.substr(8);
    if (path.starts_with("\\\\?\\")) return path.substr(4);
    return path;
}

}  // namespace quorvel::win32
