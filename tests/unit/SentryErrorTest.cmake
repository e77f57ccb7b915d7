# The event's "BinaryVersion" comes from the running app bundle: this test runs from inside a bundle
# whose Info.plist names a short version.
set(reporter_bundle "${CMAKE_CURRENT_BINARY_DIR}/ReporterBundle.app")
set_target_properties(SentryErrorTest PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${reporter_bundle}/Contents/MacOS")
configure_file("${CMAKE_SOURCE_DIR}/tests/fixtures/ReporterBundle/Contents/Info.plist"
               "${reporter_bundle}/Contents/Info.plist" COPYONLY)
