// The installer signature check against Wine's WinVerifyTrust, on a small program of ours signed
// with osslsigncode by self-made certificates (tests/wine/make_signed_files.sh).
//
// Wine accepts signatures whose certificate does not chain to a trusted root; Windows rejects
// them with CERT_E_UNTRUSTEDROOT. So "accepted" here proves the digest check and the identity
// comparison (common name, organization, key), not the chain: on Windows the installer must be
// signed with a certificate that chains to a root the machine trusts.
#include "platform/signature.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

using quillet::platform::SignatureVerdict;
using quillet::platform::TrustedIdentity;
using quillet::platform::verify_installer_signature;

namespace {

const std::string publisher = QUILLET_TRUSTED_PUBLISHER;
const std::string organization = QUILLET_TRUSTED_ORGANIZATION;
const std::string rejection_start = "The installer's signature did not verify: ";

std::string signed_files_dir()
{
    const char* dir = std::getenv("QUILLET_SIGNED_FILES");
    return dir != nullptr ? dir : "";
}

std::wstring to_wide(const std::string& text)
{
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The key hash that make_signed_files.sh wrote beside a signed file.
std::string key_of(const std::string& name)
{
    const std::string path = signed_files_dir() + "/" + name + ".key-sha256";
    FILE* f = _wfopen(to_wide(path).c_str(), L"rb");
    if (!f)
        return "missing:" + path;
    char text[128] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    std::string hash(text, n);
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    return hash;
}

std::string upper_case(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Keys are read from files made at test time, so cases name them: "publisher" for the key of
// publisher.exe, "!publisher" for the same in upper case.
struct Case {
    const char* name;
    const char* file;
    std::string common_name;
    bool trusted;
    std::string description; // exact text expected for a rejection; "{key}" is the signer's key
    std::string trusted_organization = organization;
    std::vector<std::string> keys = {};
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class SignatureCheck : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ASSERT_FALSE(signed_files_dir().empty()) << "CTest sets QUILLET_SIGNED_FILES"; }
};

} // namespace

TEST_P(SignatureCheck, gives_the_expected_verdict)
{
    const Case& c = GetParam();
    TrustedIdentity identity{c.common_name, c.trusted_organization, {}};
    for (const std::string& key : c.keys)
        identity.key_sha256.push_back(key[0] == '!' ? upper_case(key_of(key.substr(1))) : key_of(key));
    const SignatureVerdict verdict = verify_installer_signature(signed_files_dir() + "/" + c.file, identity);
    EXPECT_EQ(verdict.trusted, c.trusted);
    std::string description = c.description;
    if (const auto at = description.find("{key}"); at != std::string::npos) {
        const std::string file = c.file;
        description.replace(at, 5, key_of(file.substr(0, file.size() - 4)));
    }
    if (c.trusted)
        EXPECT_EQ(verdict.description, "");
    else
        EXPECT_EQ(verdict.description, rejection_start + description);
}

INSTANTIATE_TEST_SUITE_P(
    Installers, SignatureCheck,
    ::testing::Values(
        Case{"unsigned", "unsigned.exe", publisher, false, "no signature (0x800B0100)."},
        Case{"changed_after_signing", "changed_after_signing.exe", publisher, false,
             "the file was changed after it was signed (0x80096010)."},
        Case{"missing_file", "not_there.exe", publisher, false, "the file was not found (0x00000002)."},
        Case{"other_subject", "other_subject.exe", publisher, false,
             "signed by \"Someone Else\", not by the trusted publisher \"" + publisher + "\"."},
        // The comparison is exact: neither a longer name nor another letter case passes.
        Case{"longer_name", "longer_name.exe", publisher, false,
             "signed by \"" + publisher + " Ltd\", not by the trusted publisher \"" + publisher + "\"."},
        Case{"letter_case", "publisher.exe", "orvalis software", false,
             "signed by \"" + publisher + "\", not by the trusted publisher \"orvalis software\"."},
        // Only the common name counts; the organisation field is not the signer's name.
        Case{"publisher_as_organisation", "publisher_as_organisation.exe", publisher, false,
             "signed by \"Build Robot\", not by the trusted publisher \"" + publisher + "\"."},
        Case{"no_common_name", "no_common_name.exe", publisher, false,
             "the signer's certificate has no subject common name."},
        Case{"trusted_publisher", "publisher.exe", publisher, true, ""},
        // The right common name is not enough: the organization is pinned as well.
        Case{"other_organization", "other_organization.exe", publisher, false,
             "the signer's organization is \"Another Company\", not the trusted \"" + organization + "\"."},
        Case{"no_organization", "no_organization.exe", publisher, false,
             "the signer's organization is \"\", not the trusted \"" + organization + "\"."},
        // With keys pinned, the right name on another key is rejected; any listed key passes, in
        // either letter case.
        Case{"other_key",
             "same_name_other_key.exe",
             publisher,
             false,
             "the signer's public key (SHA-256 {key}) is not a trusted key.",
             organization,
             {"publisher"}},
        Case{"same_name_without_pinned_keys", "same_name_other_key.exe", publisher, true, ""},
        Case{
            "pinned_key", "publisher.exe", publisher, true, "", organization, {"other_subject", "publisher"}},
        Case{"pinned_key_upper_case", "publisher.exe", publisher, true, "", organization, {"!publisher"}},
        // Subject names arrive as UTF-16 and are compared as UTF-8.
        Case{"non_ascii_publisher", "non_ascii.exe",
             "\xc3\x89"
             "ditions Orvalis \xe4\xb8\xad\xe6\x96\x87",
             true, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(SignatureCheckPaths, accepts_a_signed_installer_under_a_non_ascii_folder_with_spaces)
{
    const std::string dir = signed_files_dir() + "/Downloads caf\xc3\xa9 \xe4\xb8\xad";
    const std::string copy = dir + "/quillet setup.exe";
    ASSERT_TRUE(CreateDirectoryW(to_wide(dir).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(
        CopyFileW(to_wide(signed_files_dir() + "/publisher.exe").c_str(), to_wide(copy).c_str(), FALSE));

    const SignatureVerdict verdict = verify_installer_signature(copy, {publisher, organization, {}});
    EXPECT_TRUE(verdict.trusted) << verdict.description;
}
