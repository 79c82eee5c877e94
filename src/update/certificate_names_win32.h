#pragma once

#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <optional>

#include "update/host_name_match.h"

namespace quorvel::update {

// The DNS names, IP addresses and common names a certificate is issued for; nothing when its
// subject alternative name extension or its subject cannot be read.
std::optional<CertificateNames> certificate_names(const CERT_CONTEXT& certificate);

}  // namespace quorvel::update
