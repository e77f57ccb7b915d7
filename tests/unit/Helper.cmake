# The helper's tests read the built, signed helper and run it.
if(TARGET corvex)
    foreach(test HelperPropertyListsTest HelperCommandLineTest)
        add_dependencies(${test} corvex)
        target_compile_definitions(${test} PRIVATE TARN_HELPER_EXECUTABLE="$<TARGET_FILE:corvex>")
    endforeach()
endif()
