# Programs signed at build time for the code-signing tests: one of the build's team, one of the second
# team, one of the build's team under another identifier, and one left unsigned. Tests that need modified
# programs make modified copies of these.
set(code_signing_probes "${CMAKE_BINARY_DIR}/tests/code-signing")
add_library(code_signing_probe OBJECT "${CMAKE_CURRENT_SOURCE_DIR}/platform/sec/probe/CodeSigningProbe.cpp")
target_link_libraries(code_signing_probe PUBLIC platform)
foreach(probe unsigned team other_team other_identifier)
    add_executable(probe_${probe} $<TARGET_OBJECTS:code_signing_probe>)
    target_link_libraries(probe_${probe} PRIVATE platform)
    string(REPLACE "_" "-" probe_file "${probe}")
    set_target_properties(probe_${probe} PROPERTIES
        OUTPUT_NAME "probe-${probe_file}"
        RUNTIME_OUTPUT_DIRECTORY "${code_signing_probes}")
endforeach()
tarn_sign_program(probe_team IDENTIFIER tarnwick.Lantrel)
tarn_sign_program(probe_other_team IDENTIFIER tarnwick.Lantrel TEAM "${TARN_SECOND_SIGNING_TEAM_ID}")
tarn_sign_program(probe_other_identifier IDENTIFIER tarnwick.Other)

# Quotes inside a definition's value must reach the compiler as C escapes.
string(REPLACE "\"" "\\\"" client_requirement_literal "${TARN_BLESS_CLIENT_REQUIREMENT}")
foreach(test StaticCodeTest CodeTest RequirementTest VerificationCacheTest CodesignToolTest HelperPropertyListsTest
        HardenedProgramTest)
    if(TARGET ${test})
        add_dependencies(${test} probe_unsigned probe_team probe_other_team probe_other_identifier tarn_codesign
            tarn_harden)
        target_compile_definitions(${test} PRIVATE
            TARN_CODE_SIGNING_PROBES="${code_signing_probes}"
            TARN_SIGNING_DIR="${TARN_SIGNING_DIR}"
            TARN_SECOND_SIGNING_TEAM_ID="${TARN_SECOND_SIGNING_TEAM_ID}"
            TARN_CODESIGN_TOOL="$<TARGET_FILE:tarn_codesign>"
            TARN_HARDEN_TOOL="$<TARGET_FILE:tarn_harden>"
            TARN_BLESS_CLIENT_REQUIREMENT="${client_requirement_literal}")
    endif()
endforeach()
