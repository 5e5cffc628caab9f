// quillet_updater: waits for the viewer to end, runs the installer silently and logs what it does.
#include "updater/run_sequence.h"

#include "platform/signature.h"

#include <string>
#include <vector>

namespace {

// Packaged Windows builds check the installer's signature again just before it starts, against
// the identity fixed at build time; development builds run what they are given.
const quillet::platform::TrustedIdentity* trusted_identity()
{
#if defined(QUILLET_UPDATER_CHECKS_SIGNATURE) && QUILLET_UPDATER_CHECKS_SIGNATURE
    static const quillet::platform::TrustedIdentity identity{
        QUILLET_TRUSTED_PUBLISHER, QUILLET_TRUSTED_ORGANIZATION,
        quillet::platform::key_hash_list(QUILLET_TRUSTED_KEY_SHA256)};
    return &identity;
#else
    return nullptr;
#endif
}

} // namespace

#ifdef _WIN32
#include <windows.h>

// Windows hands over the arguments as UTF-16; the updater works in UTF-8 throughout.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const int wide_length = static_cast<int>(wcslen(argv[i]));
        const int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], wide_length, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<size_t>(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], wide_length, arg.data(), n, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return quillet::updater::updater_main(args, trusted_identity());
}
#else
int main(int argc, char** argv)
{
    return quillet::updater::updater_main(std::vector<std::string>(argv + 1, argv + argc),
                                          trusted_identity());
}
#endif
