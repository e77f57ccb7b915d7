# Build-time code signing. The build generates development signing identities into its own folder and
# signs programs after linking with the codesign tool (Platform/tools/codesign):
#
#   signing/root.pem              the development root, copied to anchor/root.pem: the anchor that verifiers
#                                 trust by default, where every account may read it
#   signing/intermediate.pem      the code-signing intermediate, which every signature carries
#   signing/team-TEAM.pem / .key  one leaf per signing team, subject OU = TEAM
#
# Keys are generated on the first build, stay in the build folder (mode 0600) and are never committed.
# The certificate profile matches what the helper's client requirement (TARN_BLESS_CLIENT_REQUIREMENT)
# asks for: the intermediate carries 1.2.840.113635.100.6.2.6 and each leaf 1.2.840.113635.100.6.1.13.
# No generated certificate carries 1.2.840.113635.100.6.1.9: that marker stands for leaves that only the
# vendor's own distribution signing issues, and a leaf with it satisfies the requirement whatever its team.

find_program(TARN_OPENSSL openssl REQUIRED)

# Signed programs run hardened: set-group-id to this group, made for code signing and given to no account
# (Platform/sec/HardenedProgram.hpp). ./run deps creates it as a system group.
set(TARN_HARDENED_GROUP "tarn-hardened" CACHE STRING "The group that signed programs are set-group-id to")

# The build hardens every program it signs, which only root and the group's members can do: say so now
# rather than at the first link.
function(tarn_check_hardening)
    execute_process(COMMAND getent group "${TARN_HARDENED_GROUP}"
        OUTPUT_VARIABLE entry RESULT_VARIABLE missing OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(missing)
        message(FATAL_ERROR "There is no group '${TARN_HARDENED_GROUP}', which every signed program is "
            "set-group-id to. Run './run deps' as root (it creates the group with groupadd --system), or set "
            "TARN_HARDENED_GROUP to an existing group.")
    endif()
    string(REPLACE ":" ";" fields "${entry}")
    list(GET fields 2 gid)
    execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
    execute_process(COMMAND id -G OUTPUT_VARIABLE groups OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REPLACE " " ";" groups "${groups}")
    if(NOT uid STREQUAL "0" AND NOT gid IN_LIST groups)
        message(FATAL_ERROR "Signed programs are made set-group-id to the group '${TARN_HARDENED_GROUP}', which "
            "only root and the group's members can do: build as root.")
    endif()
endfunction()
if(NOT TARN_FUZZ)
    tarn_check_hardening()
endif()

set(TARN_SECOND_SIGNING_TEAM_ID "TARNOTHER2" CACHE STRING "A second signing team under the same root, for tests")
set(TARN_SIGNING_DIR "${CMAKE_BINARY_DIR}/signing")
# Accounts verify signatures too (an app checks its root helper, and hardened programs ignore the run-time
# setting): the anchor is a copy of the root certificate where every account may read it, apart from the
# keys, which stay in a folder of the build's owner alone.
set(TARN_ANCHOR_DIR "${CMAKE_BINARY_DIR}/anchor")
if(TARN_CODESIGN_ANCHOR STREQUAL "${TARN_SIGNING_DIR}/root.pem")
    # The earlier default, which accounts could not read.
    unset(TARN_CODESIGN_ANCHOR CACHE)
endif()
set(TARN_CODESIGN_ANCHOR "${TARN_ANCHOR_DIR}/root.pem" CACHE FILEPATH
    "Anchor certificate that code-signature verification trusts unless TARN_CODESIGN_ANCHOR is set at run time")
set(TARN_SIGNING_TEAMS "${SIGNING_TEAM_ID}" "${TARN_SECOND_SIGNING_TEAM_ID}")

foreach(team IN LISTS TARN_SIGNING_TEAMS)
    # The team goes into certificate subjects and quoted requirement texts.
    if(NOT team MATCHES "^[A-Za-z0-9]+$")
        message(FATAL_ERROR "Signing team '${team}' must be letters and digits only")
    endif()
endforeach()
if(SIGNING_TEAM_ID STREQUAL TARN_SECOND_SIGNING_TEAM_ID)
    message(FATAL_ERROR "TARN_SECOND_SIGNING_TEAM_ID must differ from SIGNING_TEAM_ID")
endif()

# The code requirement with which the helper names the only app that may install it.
set(TARN_BLESS_CLIENT_REQUIREMENT
    "anchor apple generic and identifier \"tarnwick.Lantrel\" and (certificate leaf[field.1.2.840.113635.100.6.1.9] /* exists */ or certificate 1[field.1.2.840.113635.100.6.2.6] /* exists */ and certificate leaf[field.1.2.840.113635.100.6.1.13] /* exists */ and certificate leaf[subject.OU] = \"${SIGNING_TEAM_ID}\")")

# The code requirement with which the app names the helper it may bless (its Info.plist's
# SMPrivilegedExecutables): the helper's label as its identifier, signed by the build's team.
set(TARN_BLESS_HELPER_REQUIREMENT
    "anchor apple generic and identifier \"${TARN_HELPER_LABEL}\" and certificate leaf[subject.OU] = \"${SIGNING_TEAM_ID}\"")

set(_tarn_signing_script "${CMAKE_CURRENT_LIST_DIR}/GenerateSigningIdentity.cmake")
set(_tarn_signing_outputs "${TARN_SIGNING_DIR}/root.pem" "${TARN_SIGNING_DIR}/root.key"
    "${TARN_SIGNING_DIR}/intermediate.pem" "${TARN_SIGNING_DIR}/intermediate.key")
add_custom_command(OUTPUT ${_tarn_signing_outputs}
    COMMAND "${CMAKE_COMMAND}" -DOPENSSL=${TARN_OPENSSL} -DDIR=${TARN_SIGNING_DIR} -DPART=chain
            -P "${_tarn_signing_script}"
    DEPENDS "${_tarn_signing_script}"
    COMMENT "Generating the development signing root and intermediate"
    VERBATIM)
foreach(team IN LISTS TARN_SIGNING_TEAMS)
    add_custom_command(OUTPUT "${TARN_SIGNING_DIR}/team-${team}.pem" "${TARN_SIGNING_DIR}/team-${team}.key"
        COMMAND "${CMAKE_COMMAND}" -DOPENSSL=${TARN_OPENSSL} -DDIR=${TARN_SIGNING_DIR} -DPART=leaf -DTEAM=${team}
                -P "${_tarn_signing_script}"
        DEPENDS "${_tarn_signing_script}" "${TARN_SIGNING_DIR}/intermediate.pem"
        COMMENT "Generating the development signing leaf of team ${team}"
        VERBATIM)
    list(APPEND _tarn_signing_outputs "${TARN_SIGNING_DIR}/team-${team}.pem" "${TARN_SIGNING_DIR}/team-${team}.key")
endforeach()
add_custom_command(OUTPUT "${TARN_ANCHOR_DIR}/root.pem"
    COMMAND "${CMAKE_COMMAND}" -DDIR=${TARN_SIGNING_DIR} -DANCHOR_DIR=${TARN_ANCHOR_DIR} -DPART=anchor
            -P "${_tarn_signing_script}"
    DEPENDS "${_tarn_signing_script}" "${TARN_SIGNING_DIR}/root.pem"
    COMMENT "Placing the development root where every account may read it"
    VERBATIM)
list(APPEND _tarn_signing_outputs "${TARN_ANCHOR_DIR}/root.pem")
add_custom_target(tarn_signing_identities DEPENDS ${_tarn_signing_outputs})

# tarn_signing_identity_args(VAR TEAM): the codesign arguments that select a team's identity.
function(tarn_signing_identity_args var team)
    if(NOT team IN_LIST TARN_SIGNING_TEAMS)
        message(FATAL_ERROR "No signing identity for team '${team}' (known: ${TARN_SIGNING_TEAMS})")
    endif()
    set(${var}
        --sign "${TARN_SIGNING_DIR}/team-${team}.key"
        --certificate "${TARN_SIGNING_DIR}/team-${team}.pem"
        --chain "${TARN_SIGNING_DIR}/intermediate.pem"
        PARENT_SCOPE)
endfunction()

# tarn_sign_program(TARGET IDENTIFIER id [TEAM team]): signs the target's file after every link, with the
# build's team unless another is named, and makes it run hardened. Call it after every other POST_BUILD step
# that changes the file.
function(tarn_sign_program target)
    cmake_parse_arguments(S "" "IDENTIFIER;TEAM" "" ${ARGN})
    if(NOT S_IDENTIFIER)
        message(FATAL_ERROR "tarn_sign_program(${target}) needs an IDENTIFIER")
    endif()
    if(NOT S_TEAM)
        set(S_TEAM "${SIGNING_TEAM_ID}")
    endif()
    tarn_signing_identity_args(identity "${S_TEAM}")
    add_dependencies(${target} tarn_signing_identities tarn_codesign tarn_harden)
    # A new identity relinks, and so re-signs, the program.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${TARN_SIGNING_DIR}/team-${S_TEAM}.pem")
    # The program of a bundle is signed with the bundle's Info.plist sealed: a new one re-signs it too.
    get_target_property(output_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(output_dir MATCHES "/Contents/MacOS$")
        get_filename_component(contents "${output_dir}" DIRECTORY)
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${contents}/Info.plist")
    endif()
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND $<TARGET_FILE:tarn_codesign> ${identity} --identifier "${S_IDENTIFIER}" $<TARGET_FILE:${target}>
        COMMAND $<TARGET_FILE:tarn_harden> --group "${TARN_HARDENED_GROUP}" $<TARGET_FILE:${target}>
        COMMENT "Signing ${target} as ${S_IDENTIFIER} (team ${S_TEAM}), hardened"
        VERBATIM)
endfunction()
