#pragma once

// Authenticode check of a downloaded installer, Qt-free. Only reached on Windows.
#include <string>

namespace quillet::platform {

struct SignatureVerdict {
    bool trusted = false;
    std::string description; // why the file was rejected; empty when trusted
};

// WinVerifyTrust with the generic verify action, then the signer certificate's subject name
// compared with trusted_publisher. Paths and names are UTF-8.
SignatureVerdict verify_installer_signature(const std::string& path, const std::string& trusted_publisher);

} // namespace quillet::platform
