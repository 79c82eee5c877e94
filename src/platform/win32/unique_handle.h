/*
 * Owns system handles through one move-only template whose Traits give the handle type, the empty
 * value, a validity test and the release call. Each alias pairs a handle type with its release
 * function.
 */
#pragma once
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace quorvel::win32 {

// Owns one system handle; `Traits` says how it is released and which value means none.
template <class Traits>
class Unique {
public:
    using Handle = typename Traits::Handle;

    Unique() = default;
    explicit Unique(Handle handle) : m_handle(handle) {}
    ~Unique() { reset(); }
    Unique(Unique&& other) noexcept : m_handle(other.release()) {}
    // The self check keeps a self-move from closing the handle it would then keep.
    Unique& operator=(Unique&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Unique(const Unique&) = delete;
    Unique& operator=(const Unique&) = delete;

    Handle get() const { return m_handle; }
    explicit operator bool() const { return Traits::valid(m_handle); }
    Handle release() { return std::exchange(m_handle, Traits::none()); }
    // Closes the current handle only when valid, so resetting an empty owner releases nothing.
    void reset(Handle handle = Traits::none()) {
        if (Traits::valid(m_handle)) Traits::close(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle = Traits::none();
};

template <class H, auto Close>
struct NullIsNone {
    using Handle = H;
    static Handle none() { return nullptr; }
    static bool valid(Handle handle) { return handle != nullptr; }
    static void close(Handle handle) { Close(handle); }
};

template <auto Close>
struct InvalidIsNone {
    using Handle = HANDLE;
    static Handle none() { return INVALID_HANDLE_VALUE; }
    // Null counts as none as well, so a null value in such an owner is never passed to the release
    // call.
    static bool valid(Handle handle) { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
    static void close(Handle handle) { Close(handle); }
};

// Plain functions with exact handle types can be passed as the `auto Close` template argument.
inline void close_handle(HANDLE handle) { ::CloseHandle(handle); }
inline void destroy_window(HWND window) { ::DestroyWindow(window); }
inline void destroy_icon(HICON icon) { ::DestroyIcon(icon); }
inline void delete_gdi_object(HGDIOBJ object) { ::DeleteObject(object); }
inline void close_registry_key(HKEY key) { ::RegCloseKey(key); }
inline void find_close(HANDLE search) { ::FindClose(search); }
// CommandLineToArgvW returns the argument array as one block freed with LocalFree.
inline void local_free(wchar_t** block) { ::LocalFree(block); }
inline void co_task_mem_free(wchar_t* text) { ::CoTaskMemFree(text); }

using UniqueHandle = Unique<NullIsNone<HANDLE, close_handle>>;
using UniqueFile = Unique<InvalidIsNone<close_handle>>;
using UniqueSearch = Unique<InvalidIsNone<find_close>>;
using UniqueWindow = Unique<NullIsNone<HWND, destroy_window>>;
using UniqueIcon = Unique<NullIsNone<HICON, destroy_icon>>;
using UniqueGdiObject = Unique<NullIsNone<HGDIOBJ, delete_gdi_object>>;
using UniqueKey = Unique<NullIsNone<HKEY, close_registry_key>>;
using UniqueArgv = Unique<NullIsNone<wchar_t**, local_free>>;
using CoTaskString = Unique<NullIsNone<wchar_t*, co_task_mem_free>>;

}  // namespace quorvel::win32
