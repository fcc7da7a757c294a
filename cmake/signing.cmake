# The key the installer trusts, the key the build signs its bundles with,
# and the single-file release.
#
#   KEL_SIGNING_PUBKEY     a minisign public key file, built into the program.
#                          Unset: the build makes a development key pair once,
#                          <build>/signing/dev.key (no password) and dev.pub.
#   KEL_SIGNING_KEY        the minisign secret key the build signs the bundles
#                          it lays out with (<build>/bundle, the .run's folder).
#                          Unset: the development key, or, with a public key of
#                          your own, nothing is signed.
#   KEL_REQUIRE_SIGNATURE  ON: a bundle without a signed file list is refused
#                          instead of warned about.
#   KEL_VENDOR_TOOLS       the folder of the vendor's tools (LICENSE, Manifest,
#                          installer-cli, installer/pm.sh, ...) that bundle-run
#                          packs with the installer and its catalogues.
#                          Unset: bundle-run packs <build>/bundle.
find_program(KEL_MINISIGN minisign REQUIRED)
find_program(KEL_MAKESELF makeself REQUIRED)  # tools/make-run
set(KEL_SIGNING_PUBKEY "" CACHE FILEPATH "minisign public key file built into the installer (unset: a development key)")
set(KEL_SIGNING_KEY "" CACHE FILEPATH "minisign secret key that signs the bundles the build lays out")
option(KEL_REQUIRE_SIGNATURE "Refuse bundles without a signed file list" OFF)
set(KEL_VENDOR_TOOLS "" CACHE PATH "Folder of the vendor's tools that bundle-run packs (unset: the built bundle)")

if(KEL_SIGNING_PUBKEY STREQUAL "")
  if(NOT KEL_SIGNING_KEY STREQUAL "")
    message(FATAL_ERROR "KEL_SIGNING_KEY needs its public key in KEL_SIGNING_PUBKEY")
  endif()
  set(KEL_PUBKEY_FILE ${CMAKE_BINARY_DIR}/signing/dev.pub)
  set(KEL_SECKEY_FILE ${CMAKE_BINARY_DIR}/signing/dev.key)
  if(NOT EXISTS ${KEL_PUBKEY_FILE} OR NOT EXISTS ${KEL_SECKEY_FILE})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/signing)
    execute_process(COMMAND ${KEL_MINISIGN} -G -W -f -p ${KEL_PUBKEY_FILE} -s ${KEL_SECKEY_FILE}
                    OUTPUT_QUIET RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "minisign could not make the development key pair in ${CMAKE_BINARY_DIR}/signing")
    endif()
    message(STATUS "Made the development signing key pair ${KEL_SECKEY_FILE} and ${KEL_PUBKEY_FILE}")
  endif()
else()
  set(KEL_PUBKEY_FILE ${KEL_SIGNING_PUBKEY})
  set(KEL_SECKEY_FILE ${KEL_SIGNING_KEY})
endif()

# The public key file: an untrusted comment, then base64 of "Ed", the key id
# and the key. A new key file configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KEL_PUBKEY_FILE})
file(STRINGS ${KEL_PUBKEY_FILE} kel_pubkey_lines LIMIT_COUNT 2)
list(LENGTH kel_pubkey_lines kel_pubkey_count)
if(kel_pubkey_count EQUAL 2)
  list(GET kel_pubkey_lines 1 KEL_SIGNING_PUBKEY_LINE)
endif()
string(LENGTH "${KEL_SIGNING_PUBKEY_LINE}" kel_pubkey_length)
if(NOT KEL_SIGNING_PUBKEY_LINE MATCHES "^RW[A-Za-z0-9+/]+$" OR NOT kel_pubkey_length EQUAL 56)
  message(FATAL_ERROR "${KEL_PUBKEY_FILE} is not a minisign public key file")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/signing_key.h.in ${CMAKE_BINARY_DIR}/generated/signing_key.h @ONLY)
target_include_directories(kelvarin_core PUBLIC ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(kel_install PRIVATE KEL_REQUIRE_SIGNATURE=$<BOOL:${KEL_REQUIRE_SIGNATURE}>)

# Signs <build>/bundle once everything is in it: the program, the catalogues
# and the stand-ins. Without a secret key it stays unsigned.
if(KEL_SECKEY_FILE)
  set(kel_sign_commands
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/sign-bundle -p ${KEL_PUBKEY_FILE} ${KEL_SECKEY_FILE} ${KEL_BUNDLE_DIR})
else()
  set(kel_sign_commands COMMAND ${CMAKE_COMMAND} -E rm -f ${KEL_BUNDLE_DIR}/SHA256SUMS ${KEL_BUNDLE_DIR}/SHA256SUMS.minisig)
endif()
add_custom_target(bundle_signature ALL ${kel_sign_commands} COMMENT "Signing the bundle's file list" VERBATIM)
add_dependencies(bundle_signature bundle kel_install kel_translations)

# bundle-run: kelvarin-agent-<version>.run, the bundle as one self-extracting
# file that checks its own SHA-256 before it unpacks.
set(KEL_RUN_FILE ${CMAKE_BINARY_DIR}/kelvarin-agent-${PROJECT_VERSION}.run)
if(KEL_VENDOR_TOOLS STREQUAL "")
  set(kel_run_dir ${KEL_BUNDLE_DIR})
  set(kel_assemble_commands)
else()
  # The vendor's tools, with the installer and its catalogues put in.
  set(kel_run_dir ${CMAKE_BINARY_DIR}/run-bundle)
  set(kel_assemble_commands
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${kel_run_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KEL_VENDOR_TOOLS} ${kel_run_dir}
    COMMAND ${CMAKE_COMMAND} -E rm -f ${kel_run_dir}/SHA256SUMS ${kel_run_dir}/SHA256SUMS.minisig
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:kel_install> ${kel_run_dir}/installer/install
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${KEL_BUNDLE_DIR}/resources ${kel_run_dir}/resources
    COMMAND chmod -R go-w ${kel_run_dir})
  if(KEL_SECKEY_FILE)
    list(APPEND kel_assemble_commands COMMAND bash ${CMAKE_SOURCE_DIR}/tools/sign-bundle ${KEL_SECKEY_FILE} ${kel_run_dir})
  endif()
endif()
# The .run gets a signature of its own, for the download: makeself's
# checksums do not cover the script that unpacks it.
set(kel_run_sign_commands)
if(KEL_SECKEY_FILE)
  set(kel_run_sign_commands
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KEL_RUN_FILE}.minisig
    COMMAND ${KEL_MINISIGN} -S -s ${KEL_SECKEY_FILE} -m ${KEL_RUN_FILE} -x ${KEL_RUN_FILE}.minisig)
endif()
add_custom_target(bundle-run
  ${kel_assemble_commands}
  COMMAND bash ${CMAKE_SOURCE_DIR}/tools/make-run ${kel_run_dir} ${KEL_RUN_FILE} "Kelvarin agent ${PROJECT_VERSION}"
  ${kel_run_sign_commands}
  BYPRODUCTS ${KEL_RUN_FILE}
  COMMENT "Packing ${KEL_RUN_FILE}"
  VERBATIM)
add_dependencies(bundle-run bundle_signature)
