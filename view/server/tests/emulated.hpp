// Whether the tests run under qemu-user (the cross build's CTest sets
// MPU_EMULATED), which runs threads unreliably: the tests of a thread skip.
#pragma once

#include <cstdlib>

inline bool Emulated() { return std::getenv("MPU_EMULATED") != nullptr; }
