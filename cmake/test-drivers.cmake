# What the end-to-end drivers (tests/e2e, tests/prometheus, tests/browser)
# have in common: the Python they run on, and the arguments that tell them
# the monitor, the simulator, and how to start the programs under test.

# The programs the tests run that the build itself does not need: a missing
# one is told by ctest, before the tests run (its CTestCustom.cmake), rather
# than at every configure, so that a build only to run the programs
# (scripts/run, scripts/view) says nothing about test tools. Each check is
# made then, so a tool installed since the configure is no longer named.
#
# mpu_test_tool(PATH MESSAGE...): the pieces of MESSAGE are joined.
function(mpu_test_tool path)
  string(JOIN "" message ${ARGN})
  set_property(GLOBAL APPEND_STRING PROPERTY MPU_TEST_TOOL_CHECKS
               "if(NOT EXISTS \"${path}\")\n  message(WARNING \"${message}\")\nendif()\n")
endfunction()

function(mpu_write_test_tool_checks)
  get_property(checks GLOBAL PROPERTY MPU_TEST_TOOL_CHECKS)
  set(script ${PROJECT_BINARY_DIR}/test-tools.cmake)
  file(CONFIGURE OUTPUT ${script} CONTENT "${checks}" @ONLY)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/CTestCustom.cmake
       CONTENT "set(CTEST_CUSTOM_PRE_TEST \"\\\"${CMAKE_COMMAND}\\\" -P \\\"${script}\\\"\")\n" @ONLY)
endfunction()
cmake_language(DEFER CALL mpu_write_test_tool_checks)

# The system's interpreter first; any python3 on the PATH otherwise.
find_program(MPU_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MPU_PYTHON NAMES python3)
if(NOT MPU_PYTHON)
  set(MPU_PYTHON python3)
endif()
mpu_test_tool(${MPU_PYTHON} "python3 not found: the end-to-end tests will fail (scripts/setup python3)")

# Sets out to the drivers' common arguments.
function(mpu_driver_args out)
  set(args --monitor=$<TARGET_FILE:mpu6050-monitor> --sim=$<TARGET_FILE:mpu6050-sim>)
  # Under the sanitizers the runtime has to come first among the preloads.
  if(MPU_SANITIZE)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                    OUTPUT_VARIABLE asan_runtime OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND args --preload-first=${asan_runtime})
  endif()
  # Cross builds: the programs under test run under the emulator (the
  # preload is its -E); the drivers, node and Chromium natively.
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    list(APPEND args --launcher=${word})
  endforeach()
  set(${out} ${args} PARENT_SCOPE)
endfunction()
