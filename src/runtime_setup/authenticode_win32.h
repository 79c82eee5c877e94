#pragma once
#include <windows.h>

#include <string>

#include "runtime_setup/signature_refusal.h"

namespace quorvel::runtime_setup {

// The Authenticode signature of the file open as `file` (at `path`): WinVerifyTrust's answer,
// then the signer's chain built again by this program, for code signing, at the time the file
// was signed (its time stamp, else now). Wine's WinVerifyTrust checks the signature and the
// file's digest but not whether the signer is trusted, so the chain is checked here everywhere.
SignatureFacts read_signature(const std::wstring& path, HANDLE file);

}  // namespace quorvel::runtime_setup
