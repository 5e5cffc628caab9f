# The build's options, read by every tree (Linux, the Windows cross build, fuzz/), so that each
# generated build_config.h carries the same identity. Identity and run mode are fixed when the
# program is built; it reads no environment variables and no configuration files at run time.
option(QUILLET_PACKAGED "Build the installed (packaged) program instead of the development build" OFF)
set(QUILLET_UPDATE_HOST "127.0.0.1" CACHE STRING "Host of the update manifest (http, port 8099, /version.json)")
set(QUILLET_TRUSTED_PUBLISHER "Orvalis Software" CACHE STRING
    "Subject common name (CN) that an installer's code signature must carry")
set(QUILLET_TRUSTED_ORGANIZATION "Orvalis Software" CACHE STRING
    "Subject organization (O) that an installer's code signature must carry")
set(QUILLET_TRUSTED_KEY_SHA256 "" CACHE STRING
    "SHA-256 hashes (hex, separated by semicolons) of the signer certificate's SubjectPublicKeyInfo, one of which an installer's signer must have; empty: the key is not checked")
set(QUILLET_MAX_INSTALLER_BYTES 536870912 CACHE STRING
    "Largest installer download the viewer accepts, in bytes (default 512 MiB)")
if(NOT QUILLET_MAX_INSTALLER_BYTES MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "QUILLET_MAX_INSTALLER_BYTES must be a positive whole number of bytes")
endif()

# Warnings on every target of every tree; scripts/test makes them errors, so that none lands. Third-party
# headers come in as system headers (imported targets, SYSTEM) and stay out of it.
option(QUILLET_WERROR "Treat compiler warnings as errors" OFF)
# Options structs are filled by aggregate initialisation that names only the leading members and leaves
# the rest to their default member initialisers, on purpose: -Wextra's missing-field warning would ask
# for every later member at every such place.
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers $<$<BOOL:${QUILLET_WERROR}>:-Werror>)
