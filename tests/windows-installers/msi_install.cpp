// Installs a Windows Installer package through msi.dll itself, without msiexec's own reading
// of its command line: MsiInstallProductW(QUORVEL_MSI_PACKAGE, QUORVEL_MSI_PROPERTIES), no UI.
// Ends with the installer's result (0 on success).
#include <windows.h>
#include <msi.h>

#include <string>

#include "environment.h"

int main() {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    return static_cast<int>(MsiInstallProductW(environment(L"QUORVEL_MSI_PACKAGE").c_str(),
                                               environment(L"QUORVEL_MSI_PROPERTIES").c_str()));
}
