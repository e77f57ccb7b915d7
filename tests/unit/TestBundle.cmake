# Bundle look-ups are tested from inside a bundle laid out as the app's: these tests are built into
# TestBundle.app/Contents/MacOS, beside the Info.plist and resources of tests/fixtures/TestBundle.
set(test_bundle "${CMAKE_CURRENT_BINARY_DIR}/TestBundle.app")
foreach(test IN ITEMS BundleTest FileHelperTest)
    set_target_properties(${test} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${test_bundle}/Contents/MacOS")
endforeach()
set(bundle_fixtures "${CMAKE_SOURCE_DIR}/tests/fixtures/TestBundle")
file(GLOB_RECURSE bundle_files CONFIGURE_DEPENDS RELATIVE "${bundle_fixtures}" "${bundle_fixtures}/*")
foreach(file IN LISTS bundle_files)
    configure_file("${bundle_fixtures}/${file}" "${test_bundle}/${file}" COPYONLY)
endforeach()
