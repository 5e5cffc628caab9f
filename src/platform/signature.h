#pragma once

// Authenticode check of a downloaded installer, Qt-free. Only reached on Windows; the viewer checks
// the download and the updater checks the same file again just before it starts it.
#include <string>
#include <string_view>
#include <vector>

namespace quillet::platform {

// Who must have signed the installer, fixed when the program is built.
struct TrustedIdentity {
    std::string common_name;  // subject CN of the signer certificate, compared exactly
    std::string organization; // subject O, compared exactly
    // SHA-256 of the signer certificate's SubjectPublicKeyInfo (DER), as hex; any one of them
    // passes. Empty: the key is not checked.
    std::vector<std::string> key_sha256;
};

struct SignatureVerdict {
    bool trusted = false;
    std::string description; // why the file was rejected; empty when trusted
    std::string note;        // trusted with a reservation worth logging (revocation not checked)
};

// WinVerifyTrust with the generic verify action and revocation checked along the whole chain, then
// the signer certificate's identity compared with the trusted one. A revoked certificate is
// rejected; a revocation server that cannot be reached is no reason to reject, and is reported in
// note. With open_file (a Windows HANDLE to the file at path) the check reads through that handle.
// Paths and names are UTF-8.
SignatureVerdict verify_installer_signature(const std::string& path, const TrustedIdentity& identity,
                                            void* open_file = nullptr);

// A build option's list of key hashes: separated by semicolons, commas or blanks; empty items dropped.
inline std::vector<std::string> key_hash_list(std::string_view text)
{
    std::vector<std::string> hashes;
    std::string current;
    for (const char c : std::string(text) + ";") {
        if (c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\n') {
            if (!current.empty())
                hashes.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return hashes;
}

} // namespace quillet::platform
