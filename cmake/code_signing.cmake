# Authenticode signing of the shipped program (SHA-256, osslsigncode), after it is stripped, when a PFX is set.

set(QOR_SIGN_PFX "" CACHE FILEPATH
  "PFX (certificate, its chain and private key) the program is signed with after it is stripped; empty: not signed")
# The PFX's password is never a build setting: the setting names a file holding it, or the build
# reads it from the environment variable QOR_SIGN_PFX_PASSWORD when it signs.
set(QOR_SIGN_PFX_PASSWORD_FILE "" CACHE FILEPATH
  "File holding the PFX's password; empty: the password is read from QOR_SIGN_PFX_PASSWORD at build time")
set(QOR_SIGN_TIMESTAMP_URL "" CACHE STRING
  "RFC 3161 timestamp server the signature is stamped by, so it stays valid after the certificate expires; empty: no timestamp")

# Adds the signing of TARGET's file as its last POST_BUILD step, so everything written into the
# file before it (the strip, the debug link) is covered by the signature. Does nothing when
# QOR_SIGN_PFX is empty; stops the configuration when it names no file or osslsigncode is missing.
function(qor_sign_program target)
  if(QOR_SIGN_PFX STREQUAL "")
    return()
  endif()
  if(NOT EXISTS "${QOR_SIGN_PFX}")
    message(FATAL_ERROR "QOR_SIGN_PFX names no file: ${QOR_SIGN_PFX}")
  endif()
  if(NOT QOR_SIGN_PFX_PASSWORD_FILE STREQUAL "" AND NOT EXISTS "${QOR_SIGN_PFX_PASSWORD_FILE}")
    message(FATAL_ERROR "QOR_SIGN_PFX_PASSWORD_FILE names no file: ${QOR_SIGN_PFX_PASSWORD_FILE}")
  endif()
  find_program(QOR_OSSLSIGNCODE osslsigncode)
  if(NOT QOR_OSSLSIGNCODE)
    message(FATAL_ERROR "QOR_SIGN_PFX is set but osslsigncode is not installed (scripts/packages.sh installs it)")
  endif()
  set(options)
  if(NOT QOR_SIGN_PFX_PASSWORD_FILE STREQUAL "")
    list(APPEND options --password-file ${QOR_SIGN_PFX_PASSWORD_FILE})
  endif()
  if(NOT QOR_SIGN_TIMESTAMP_URL STREQUAL "")
    list(APPEND options --timestamp ${QOR_SIGN_TIMESTAMP_URL})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/sign_program.sh ${QOR_OSSLSIGNCODE} $<TARGET_FILE:${target}>
            ${QOR_SIGN_PFX} ${options}
    VERBATIM)
  # POST_BUILD steps run only when the program is linked: a new certificate links it anew.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${QOR_SIGN_PFX})
endfunction()
