#include "platform/signature.h"

#include <windows.h>
// wintrust.h after windows.h; softpub.h brings WINTRUST_ACTION_GENERIC_VERIFY_V2.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cstdio>
#include <vector>

namespace quillet::platform {
namespace {

std::wstring to_wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string to_utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        nullptr);
    return out;
}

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

// Subject common name of the leaf certificate that signed the file; empty when unavailable.
std::wstring signer_common_name(HANDLE state_data)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(state_data);
    if (provider == nullptr)
        return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr)
        return {};
    PCCERT_CONTEXT cert = signer->pasCertChain[0].pCert;
    if (cert == nullptr)
        return {};
    // CERT_NAME_ATTR_TYPE with the CN OID: exactly the common name, not the fallbacks that the
    // simple display name would use (O, OU, e-mail) when the certificate has no CN.
    void* oid = const_cast<char*>(szOID_COMMON_NAME);
    const DWORD size = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, nullptr, 0);
    if (size <= 1)
        return {};
    std::vector<wchar_t> name(size);
    CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, oid, name.data(), size);
    return std::wstring(name.data());
}

} // namespace

SignatureVerdict verify_installer_signature(const std::string& path, const std::string& trusted_publisher)
{
    const std::wstring wide_path = to_wide(path);

    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof file_info;
    file_info.pcwszFilePath = wide_path.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof trust;
    trust.dwUIChoice = WTD_UI_NONE;
    // Revocation needs the network; an installer just fetched from our own server is checked
    // against the signature and the publisher only.
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

    SignatureVerdict verdict;
    if (status != ERROR_SUCCESS) {
        verdict.description = rejected(trust_failure(status));
    } else {
        const std::string signer = to_utf8(signer_common_name(trust.hWVTStateData));
        if (signer.empty()) {
            verdict.description = rejected("the signer's certificate has no subject common name");
        } else if (signer != trusted_publisher) {
            verdict.description = rejected("signed by \"" + signer + "\", not by the trusted publisher \"" +
                                           trusted_publisher + "\"");
        } else {
            verdict.trusted = true;
        }
    }

    // The verify step keeps state (the provider data read above) until it is closed, whatever
    // the verdict.
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    return verdict;
}

} // namespace quillet::platform
