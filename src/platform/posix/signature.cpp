#include "platform/signature.h"

// The signature check belongs to the packaged Windows hand-off and is never reached elsewhere;
// answering "not trusted" keeps a wrong call from ever passing an installer.
namespace quillet::platform {

SignatureVerdict verify_installer_signature(const std::string&, const TrustedIdentity&, void*)
{
    return {false, "Code signatures can only be verified on Windows.", {}};
}

} // namespace quillet::platform
