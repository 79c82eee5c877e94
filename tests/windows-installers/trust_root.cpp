// Adds the certificate in the DER file named by QUORVEL_ROOT_FILE to the machine's root store, as
// an administrator installs a root; for the installer tests' certificate authorities.
#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "environment.h"

int wmain() {
    std::ifstream file(environment(L"QUORVEL_ROOT_FILE").c_str(), std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (der.empty()) return 2;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (store == nullptr) return 3;
    const BOOL added =
        CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                         static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    // Written through to the registry now, where every later opening of the store reads it.
    CertControlStore(store, 0, CERT_STORE_CTRL_COMMIT, nullptr);
    CertCloseStore(store, 0);
    return added ? 0 : 4;
}
