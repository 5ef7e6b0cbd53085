# The release authors' public keys this build trusts (QOR_RELEASE_KEYS), checked at configure time;
# test builds make two test keys (and one untrusted) here with the host's openssl.
set(QOR_RELEASE_KEYS "" CACHE STRING
  "Up to two comma-separated base64 DER P-256 public keys task files must be signed with; empty: none")

# The base64 DER SubjectPublicKeyInfo of a P-256 key in its plain form always starts with this
# (the algorithm, the curve and the uncompressed point's mark) and is 124 characters long.
set(qor_p256_spki_pattern "^MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE[A-Za-z0-9+/]+=*$")

# Checks a comma-separated key list; a key that is not one P-256 public key stops the configure.
function(qor_check_release_keys keys)
  string(REPLACE "," ";" listed "${keys}")
  list(LENGTH listed count)
  if(count GREATER 2)
    message(FATAL_ERROR "QOR_RELEASE_KEYS names ${count} keys; a build trusts at most 2")
  endif()
  set(number 0)
  foreach(key IN LISTS listed)
    math(EXPR number "${number} + 1")
    string(STRIP "${key}" key)
    string(LENGTH "${key}" length)
    if(NOT key MATCHES "${qor_p256_spki_pattern}" OR NOT length EQUAL 124)
      message(FATAL_ERROR "QOR_RELEASE_KEYS key ${number} is not a base64 DER P-256 public key")
    endif()
  endforeach()
endfunction()

# The test keys: two the test build trusts and one it does not (a file signed by an unknown key),
# each as NAME.pem (the private key, PKCS#8) and NAME.pub (the base64 public key), kept across
# configures so a signed sample release stays signed. Never committed: the build folder only.
set(QOR_TEST_KEY_DIR ${CMAKE_BINARY_DIR}/bin/test-keys)
function(qor_make_test_keys)
  find_program(QOR_OPENSSL openssl REQUIRED)
  file(MAKE_DIRECTORY ${QOR_TEST_KEY_DIR})
  foreach(name release_key_1 release_key_2 untrusted_key)
    set(pem ${QOR_TEST_KEY_DIR}/${name}.pem)
    set(pub ${QOR_TEST_KEY_DIR}/${name}.pub)
    if(NOT EXISTS ${pem} OR NOT EXISTS ${pub})
      execute_process(
        COMMAND ${QOR_OPENSSL} genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ${pem}
        RESULT_VARIABLE made)
      execute_process(
        COMMAND ${QOR_OPENSSL} pkey -in ${pem} -pubout -outform DER
        COMMAND base64 -w0
        OUTPUT_FILE ${pub}
        RESULT_VARIABLE written)
      if(NOT made EQUAL 0 OR NOT written EQUAL 0)
        file(REMOVE ${pem} ${pub})
        message(FATAL_ERROR "The test release key ${name} could not be made with ${QOR_OPENSSL}")
      endif()
    endif()
  endforeach()
endfunction()

if(BUILD_TESTING)
  qor_make_test_keys()
endif()
# The installer and every program trust the setting's keys. Test builds also make an object that
# trusts the two test keys instead, which the programs that test signed releases link
# (QOR_TEST_RELEASE_KEYS_SOURCE): the other tests run as a build without keys, as the setting's
# default leaves it.
set(QOR_BUILD_RELEASE_KEYS "${QOR_RELEASE_KEYS}")
if(NOT QOR_BUILD_RELEASE_KEYS STREQUAL "")
  qor_check_release_keys("${QOR_BUILD_RELEASE_KEYS}")
endif()
set(QOR_KEYS_ORIGIN "The release keys of the build setting QOR_RELEASE_KEYS.")
set(QOR_KEYS_TEXT "${QOR_BUILD_RELEASE_KEYS}")
set(QOR_BUILD_RELEASE_KEYS_SOURCE ${CMAKE_BINARY_DIR}/generated/release_keys_setting.cpp)
configure_file(${CMAKE_CURRENT_LIST_DIR}/release_keys_setting.cpp.in ${QOR_BUILD_RELEASE_KEYS_SOURCE} @ONLY)
if(BUILD_TESTING)
  file(READ ${QOR_TEST_KEY_DIR}/release_key_1.pub first)
  file(READ ${QOR_TEST_KEY_DIR}/release_key_2.pub second)
  string(STRIP "${first}" first)
  string(STRIP "${second}" second)
  qor_check_release_keys("${first},${second}")
  set(QOR_KEYS_ORIGIN "The two test release keys, for the programs that test signed releases.")
  set(QOR_KEYS_TEXT "${first},${second}")
  set(QOR_TEST_RELEASE_KEYS_SOURCE ${CMAKE_BINARY_DIR}/generated/test_release_keys.cpp)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/release_keys_setting.cpp.in ${QOR_TEST_RELEASE_KEYS_SOURCE} @ONLY)
endif()
