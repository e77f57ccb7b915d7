# The logger's process-wide parts (the cache, the console switch) are checked in a probe program of
# their own, started by LoggerTest with and without arguments.
add_executable(logger_probe "${CMAKE_CURRENT_LIST_DIR}/LoggerProbe.cpp")
target_link_libraries(logger_probe PRIVATE common platform Threads::Threads)
add_dependencies(LoggerTest logger_probe)
target_compile_definitions(LoggerTest PRIVATE TARN_LOGGER_PROBE="$<TARGET_FILE:logger_probe>")
