# What the end-to-end drivers (tests/e2e, tests/prometheus, tests/browser)
# have in common: the Python they run on, and the arguments that tell them
# the monitor, the simulator, and how to start the programs under test.

# The system's interpreter first; any python3 on the PATH otherwise.
find_program(MPU_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(MPU_PYTHON NAMES python3)
if(NOT MPU_PYTHON)
  message(WARNING "python3 not found: the end-to-end tests will fail (scripts/setup python3)")
  set(MPU_PYTHON python3)
endif()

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
