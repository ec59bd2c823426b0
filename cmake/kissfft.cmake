# kissfft (Debian's libkissfft-dev, BSD-3-Clause): the float build, the one
# Debian ships. A cross build finds the target's copy of the multiarch
# package (libkissfft-dev:arm64 in /usr/lib/aarch64-linux-gnu), which is not
# under the cross toolchain's root, so the root is not imposed here; the
# library directory named by the architecture keeps the host's copy out.
if(TARGET kissfft)
  return()
endif()
find_path(KISSFFT_INCLUDE_DIR kiss_fftr.h PATH_SUFFIXES kissfft NO_CMAKE_FIND_ROOT_PATH)
find_library(KISSFFT_LIBRARY kissfft-float NO_CMAKE_FIND_ROOT_PATH)
if(NOT KISSFFT_INCLUDE_DIR OR NOT KISSFFT_LIBRARY)
  message(FATAL_ERROR "kissfft not found: install libkissfft-dev, for a cross build the target's "
                      "(libkissfft-dev:arm64; scripts/test-aarch64 and scripts/check-package do)")
endif()
add_library(kissfft UNKNOWN IMPORTED)
set_target_properties(kissfft PROPERTIES
  IMPORTED_LOCATION ${KISSFFT_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${KISSFFT_INCLUDE_DIR}
  # As its pkg-config file says: float samples, the shared library's symbols.
  INTERFACE_COMPILE_DEFINITIONS "kiss_fft_scalar=float;KISS_FFT_SHARED")
