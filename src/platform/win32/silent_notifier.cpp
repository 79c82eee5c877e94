/*
 * Supplies a notifier that shows nothing: each toast, its action handler and the application id
 * are dropped.
 */
#include "platform/win32/desktop_notifier.h"

namespace quorvel::win32 {
namespace {

class SilentNotifier final : public DesktopNotifier {
public:
    void show(Toast, OnAction) override {}
};

}  // namespace

std::unique_ptr<DesktopNotifier> make_desktop_notifier(std::wstring) { return std::make_unique<SilentNotifier>(); }

}  // namespace quorvel::win32
