#include "platform/signature.h"
#include "platform/windows/wide_text.h"

#include <windows.h>
// wintrust.h after windows.h; softpub.h brings WINTRUST_ACTION_GENERIC_VERIFY_V2.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>
// Hashing of the signer's public key.
#include <bcrypt.h>

#include <cstdio>
#include <vector>

namespace quillet::platform {
namespace {

std::string rejected(const std::string& detail)
{
    return "The installer's signature did not verify: " + detail + ".";
}

std::string hex_status(LONG status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::string trust_failure(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
        return "no signature (" + hex_status(status) + ")";
    case TRUST_E_BAD_DIGEST:
        return "the file was changed after it was signed (" + hex_status(status) + ")";
    case CERT_E_UNTRUSTEDROOT:
        return "the signing certificate does not chain to a trusted root (" + hex_status(status) + ")";
    case TRUST_E_EXPLICIT_DISTRUST:
        return "the signing certificate is explicitly distrusted (" + hex_status(status) + ")";
    case CERT_E_REVOKED:
        return "the signing certificate has been revoked (" + hex_status(status) + ")";
    case CERT_E_EXPIRED:
        return "the signing certificate has expired (" + hex_status(status) + ")";
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
        return "the file is not of a signable kind (" + hex_status(status) + ")";
    default:
        break;
    }
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND)
        return "the file was not found (" + hex_status(status) + ")";
    return "verification failed (" + hex_status(status) + ")";
}

// The leaf certificate that signed the file; null when unavailable.
PCCERT_CONTEXT signer_certificate(HANDLE state_data)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state_data);
    if (provider == nullptr)
        return nullptr;
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr)
        return nullptr;
    return signer->pasCertChain[0].pCert;
}

// One attribute of the subject: CERT_NAME_ATTR_TYPE with its OID gives exactly that attribute, not
// the fallbacks that the simple display name would use (O, OU, e-mail) when it is missing.
std::string subject_attribute(PCCERT_CONTEXT cert, const char* oid_text)
{
    void* oid = const_cast<char*>(oid_text);
    const DWORD size = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (size <= 1)
        return {};
    std::vector<wchar_t> name(size);
    CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, name.data(), size);
    return to_utf8(std::wstring(name.data()));
}

// SHA-256 of the DER SubjectPublicKeyInfo, lower-case hex: what `openssl x509 -pubkey | openssl
// pkey -pubin -outform der | sha256sum` prints. Empty when it cannot be computed.
std::string public_key_sha256(PCCERT_CONTEXT cert)
{
    DWORD size = 0;
    CERT_PUBLIC_KEY_INFO* key = &cert->pCertInfo->SubjectPublicKeyInfo;
    if (!CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, nullptr, &size))
        return {};
    std::vector<BYTE> der(size);
    if (!CryptEncodeObject(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, der.data(), &size))
        return {};
    BCRYPT_ALG_HANDLE sha256 = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        return {};
    BYTE digest[32];
    const bool hashed =
        BCRYPT_SUCCESS(BCryptHash(sha256, nullptr, 0, der.data(), size, digest, sizeof digest));
    BCryptCloseAlgorithmProvider(sha256, 0);
    if (!hashed)
        return {};
    std::string hex;
    for (const BYTE b : digest) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", b);
        hex += pair;
    }
    return hex;
}

std::string lower_case(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The identity of the signer against the trusted one; empty when it matches.
std::string identity_mismatch(PCCERT_CONTEXT cert, const TrustedIdentity& identity)
{
    if (cert == nullptr)
        return "the signer's certificate cannot be read";
    const std::string name = subject_attribute(cert, szOID_COMMON_NAME);
    if (name.empty())
        return "the signer's certificate has no subject common name";
    if (name != identity.common_name)
        return "signed by \"" + name + "\", not by the trusted publisher \"" + identity.common_name + "\"";
    const std::string organization = subject_attribute(cert, szOID_ORGANIZATION_NAME);
    if (organization != identity.organization)
        return "the signer's organization is \"" + organization + "\", not the trusted \"" +
               identity.organization + "\"";
    if (!identity.key_sha256.empty()) {
        const std::string key = public_key_sha256(cert);
        bool known = false;
        for (const std::string& trusted : identity.key_sha256)
            known = known || (!key.empty() && lower_case(trusted) == key);
        if (!known)
            return "the signer's public key (SHA-256 " + (key.empty() ? std::string("unknown") : key) +
                   ") is not a trusted key";
    }
    return {};
}

// Revocation could not be decided (no server reachable, no revocation information): no reason
// to refuse an update, but worth saying.
bool revocation_unknown(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case CERT_E_REVOCATION_FAILURE:
    case CRYPT_E_REVOCATION_OFFLINE:
    case CRYPT_E_NO_REVOCATION_CHECK:
        return true;
    default:
        return false;
    }
}

struct TrustRun {
    LONG status = 0;
    std::string mismatch;
};

TrustRun run_trust(const std::wstring& path, HANDLE file, DWORD revocation, const TrustedIdentity& identity)
{
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = path.c_str();
    file_info.hFile = file;

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = revocation;
    trust.dwProvFlags = revocation == WTD_REVOKE_NONE ? 0 : WTD_REVOCATION_CHECK_CHAIN;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    TrustRun run;
    run.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    if (run.status == ERROR_SUCCESS)
        run.mismatch = identity_mismatch(signer_certificate(trust.hWVTStateData), identity);

    // The verify step keeps state (the provider data read above) until it is closed, whatever
    // the verdict.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return run;
}

} // namespace

SignatureVerdict verify_installer_signature(const std::string& path, const TrustedIdentity& identity,
                                            void* open_file)
{
    const std::wstring wide_path = to_wide(path);
    const HANDLE file = open_file != nullptr ? static_cast<HANDLE>(open_file) : nullptr;

    SignatureVerdict verdict;
    TrustRun run = run_trust(wide_path, file, WTD_REVOKE_WHOLECHAIN, identity);
    if (revocation_unknown(run.status)) {
        const LONG revocation_status = run.status;
        run = run_trust(wide_path, file, WTD_REVOKE_NONE, identity);
        if (run.status == ERROR_SUCCESS && run.mismatch.empty())
            verdict.note = "the revocation of the signing certificate could not be checked (" +
                           hex_status(revocation_status) + ")";
    }
    if (run.status != ERROR_SUCCESS)
        verdict.description = rejected(trust_failure(run.status));
    else if (!run.mismatch.empty())
        verdict.description = rejected(run.mismatch);
    else
        verdict.trusted = true;
    return verdict;
}

} // namespace quillet::platform
