#pragma once
#include <windows.h>

#include <functional>
#include <string>

#include "platform/win32/unique_handle.h"
#include "shell/instance_channel.h"

namespace quorvel::win32 {

// The single-instance guard on Windows: a named mutex in the logon's local namespace, and a
// hidden top-level message window, found by class and title, that receives WM_COPYDATA.
class MessageWindowInstanceChannel final : public InstanceChannel {
public:
    MessageWindowInstanceChannel() = default;
    ~MessageWindowInstanceChannel() override { release(); }
    MessageWindowInstanceChannel(const MessageWindowInstanceChannel&) = delete;
    MessageWindowInstanceChannel& operator=(const MessageWindowInstanceChannel&) = delete;

    Result<InstanceRole> acquire(const InstanceNames& names) override;
    bool look() override;
    void send(std::uint64_t kind, std::string_view payload, std::chrono::milliseconds limit) override;
    std::string launch_payload() const override;
    Result<void> serve(std::function<void(std::uint64_t kind, std::string_view payload)> receive) override;
    void release() override;

private:
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;

    std::wstring m_class;
    std::wstring m_title;
    UniqueHandle m_mutex;
    bool m_class_registered = false;
    HWND m_window = nullptr;  // ours while serving
    HWND m_peer = nullptr;    // the first instance's, once a look found it
    std::function<void(std::uint64_t, std::string_view)> m_receive;
};

}  // namespace quorvel::win32
