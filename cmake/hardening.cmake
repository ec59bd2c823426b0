# Build flags a distribution would use for a program that talks to hardware
# as a member of group i2c: position-independent executable, full RELRO with
# immediate binding, stack protector and, where the optimiser runs, the
# glibc buffer-overflow checks. Applied to every target in the build.

include(CheckPIESupported)
check_pie_supported(OUTPUT_VARIABLE pieMessage LANGUAGES C CXX)
if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
  message(FATAL_ERROR "the linker cannot make position-independent executables: ${pieMessage}")
endif()
# -fPIE/-pie for executables, -fPIC for libraries.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong)
# _FORTIFY_SOURCE needs the optimiser; with the sanitizers it would hide the
# very overflows they are meant to report.
if(NOT MPU_SANITIZE)
  add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(LINKER:-z,relro LINKER:-z,now)
