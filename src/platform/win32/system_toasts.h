#pragma once
#include <cstdint>

// The system's toasts behind plain types only: the code behind them is built by another
// compiler than the rest of the program (cmake/WinRt.cmake).
namespace quorvel::win32 {

struct SystemToasts;

// Who hears of a toast's activation. `release` runs once, when no activation can come any
// more; `activated` gets the arguments of the button pressed, or none for the toast itself.
struct ToastListener {
    void* context = nullptr;
    void (*activated)(void* context, const wchar_t* arguments, std::uint32_t length) noexcept = nullptr;
    void (*release)(void* context) noexcept = nullptr;
};

// The toasts of an application id, for one thread of the multi-threaded apartment; null
// when the system offers none.
SystemToasts* open_system_toasts(const wchar_t* application_id) noexcept;
// Shows the toast that the XML describes; returns its HRESULT. The listener is released
// whatever the outcome.
long show_system_toast(SystemToasts* toasts, const wchar_t* xml, ToastListener listener) noexcept;
void close_system_toasts(SystemToasts* toasts) noexcept;

}  // namespace quorvel::win32
