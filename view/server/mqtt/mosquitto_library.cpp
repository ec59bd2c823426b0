/*
 * Opens libmosquitto at run time and owns its handle: Load() fills one pointer per entry of the
 * header's function list, and a move passes pointers and handle on together.
 */
#include "view/server/mqtt/mosquitto_library.hpp"

#include <dlfcn.h>

#include <utility>

namespace view {

Mosquitto::~Mosquitto() {
    if (handle != nullptr) {
        ::dlclose(handle);
    }
}

// The member initialisers have already set handle to null, so the assignment finds nothing to
// close.
Mosquitto::Mosquitto(Mosquitto&& other) noexcept { *this = std::move(other); }

Mosquitto& Mosquitto::operator=(Mosquitto&& other) noexcept {
    if (this != &other) {
        if (handle != nullptr) {
            ::dlclose(handle);
        }
#define VIEW_MOSQUITTO_MOVE(member, name) member = std::exchange(other.member, nullptr);
        VIEW_MOSQUITTO_FUNCTIONS(VIEW_MOSQUITTO_MOVE)
#undef VIEW_MOSQUITTO_MOVE
        handle = std::exchange(other.handle, nullptr);
    }
    return *this;
}

std::expected<Mosquitto, std::string> Mosquitto::Load() {
    Mosquitto lib;
    // RTLD_NOW resolves the library's undefined functions here, so one that is missing fails the
    // load, not a later call.
    lib.handle = ::dlopen(MosquittoSoname, RTLD_NOW | RTLD_LOCAL);
    if (lib.handle == nullptr) {
        return std::unexpected(std::string(::dlerror()));
    }
    // dlsym's void* made into the function's own type: POSIX guarantees
    // the conversion for what dlsym finds.
#define VIEW_MOSQUITTO_FIND(member, name)                                         \
    lib.member = reinterpret_cast<decltype(&::name)>(::dlsym(lib.handle, #name)); \
    if (lib.member == nullptr) {                                                  \
        return std::unexpected(std::string(::dlerror()));                         \
    }
    // At the first name not found, the return destroys lib, which closes the handle; the error
    // text is copied before that.
    VIEW_MOSQUITTO_FUNCTIONS(VIEW_MOSQUITTO_FIND)
#undef VIEW_MOSQUITTO_FIND
    return lib;
}

}  // namespace view
