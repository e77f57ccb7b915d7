# The app's tests that talk to a stand-in of the helper are signed by the build's team, as the app is,
# since the helper lets only its own team in; they start the transport's signed test servers
# (tests/integration/xpc) as the helper's Mach service.
foreach(test XPCClientHelperTest PKGInstallerHelperTest PhaseExecutorTest)
    target_sources(${test} PRIVATE "${CMAKE_CURRENT_LIST_DIR}/Lantrel/HelperProcess.cpp"
                                   "${CMAKE_SOURCE_DIR}/tests/integration/xpc/LineProcess.cpp")
    target_compile_definitions(${test} PRIVATE
        TARN_TRANSPORT_PROGRAMS="${CMAKE_BINARY_DIR}/tests/xpc-transport"
        TARN_SIGNING_DIR="${TARN_SIGNING_DIR}")
    add_dependencies(${test} transport_server_team transport_server_other_team)
    tarn_sign_program(${test} IDENTIFIER tarnwick.Lantrel)
endforeach()
