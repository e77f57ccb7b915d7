# tarn_app_bundle(TARGET BUNDLE DIR [IDENTIFIER id] [TEAM team] [HELPER helper-target] [RESOURCES file...]
#                 [UNSIGNED])
#
# Lays a program out as the app is laid out, so that what reads a bundle (the bundle look-ups, launchd's
# blessing) finds what it finds in the app:
#
#   DIR/Contents/MacOS/NAME                          the target's program (NAME: its OUTPUT_NAME, else the
#                                                    target's name), signed as IDENTIFIER (tarnwick.Lantrel
#                                                    unless told) by TEAM (the build's unless told), hardened
#   DIR/Contents/Info.plist                          the app's, naming NAME, with SMPrivilegedExecutables:
#                                                    the helper's label and the requirement on its signature
#   DIR/Contents/Resources/                          the RESOURCES files
#   DIR/Contents/Library/LaunchServices/LABEL        a hardened copy of the HELPER target's program, made
#                                                    again whenever that program changes
#
# Without HELPER the bundle carries no helper (the app's own helper is built into its bundle directly).
# UNSIGNED leaves the program unsigned and not hardened, for tests of what refuses such a program.
set(_tarn_app_info_plist "${CMAKE_SOURCE_DIR}/Lantrel/Resources/Info.plist.in")

# The helper's requirement goes into the plist as XML text.
string(REPLACE "&" "&amp;" _tarn_helper_requirement_xml "${TARN_BLESS_HELPER_REQUIREMENT}")
string(REPLACE "<" "&lt;" _tarn_helper_requirement_xml "${_tarn_helper_requirement_xml}")
string(REPLACE ">" "&gt;" _tarn_helper_requirement_xml "${_tarn_helper_requirement_xml}")

function(tarn_app_bundle target)
    cmake_parse_arguments(B "UNSIGNED" "BUNDLE;IDENTIFIER;TEAM;HELPER" "RESOURCES" ${ARGN})
    if(NOT B_BUNDLE)
        message(FATAL_ERROR "tarn_app_bundle(${target}) needs a BUNDLE folder")
    endif()
    if(NOT B_IDENTIFIER)
        set(B_IDENTIFIER "tarnwick.Lantrel")
    endif()
    get_target_property(executable ${target} OUTPUT_NAME)
    if(NOT executable)
        set(executable "${target}")
    endif()

    set(TARN_BUNDLE_EXECUTABLE "${executable}")
    set(TARN_BUNDLE_IDENTIFIER "${B_IDENTIFIER}")
    set(TARN_BUNDLE_HELPER_REQUIREMENT "${_tarn_helper_requirement_xml}")
    configure_file("${_tarn_app_info_plist}" "${B_BUNDLE}/Contents/Info.plist" @ONLY)
    file(MAKE_DIRECTORY "${B_BUNDLE}/Contents/MacOS" "${B_BUNDLE}/Contents/Resources"
         "${B_BUNDLE}/Contents/Library/LaunchServices")
    foreach(resource IN LISTS B_RESOURCES)
        get_filename_component(name "${resource}" NAME)
        configure_file("${resource}" "${B_BUNDLE}/Contents/Resources/${name}" COPYONLY)
    endforeach()
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${B_BUNDLE}/Contents/MacOS")

    if(B_HELPER)
        set(copy "${B_BUNDLE}/Contents/Library/LaunchServices/${TARN_HELPER_LABEL}")
        add_custom_command(OUTPUT "${copy}"
            COMMAND $<TARGET_FILE:tarn_harden> --group "${TARN_HARDENED_GROUP}" --install
                    $<TARGET_FILE:${B_HELPER}> "${copy}"
            DEPENDS ${B_HELPER} tarn_harden $<TARGET_FILE:${B_HELPER}>
            COMMENT "Placing ${B_HELPER} in ${B_BUNDLE}, hardened"
            VERBATIM)
        add_custom_target(${target}_bundled_helper DEPENDS "${copy}")
        add_dependencies(${target} ${target}_bundled_helper)
    endif()
    if(NOT B_UNSIGNED)
        if(B_TEAM)
            tarn_sign_program(${target} IDENTIFIER "${B_IDENTIFIER}" TEAM "${B_TEAM}")
        else()
            tarn_sign_program(${target} IDENTIFIER "${B_IDENTIFIER}")
        endif()
    endif()
endfunction()
