// Debian's libmosquitto, loaded when the view is to publish and not before:
// the library and the TLS libraries it brings in take about 1.7 MB of
// resident memory, which a view without --mqtt does not pay. The functions
// the client calls are looked up once, by name, and typed as the library's
// header declares them.
#pragma once

#include <mosquitto.h>

#include <expected>
#include <string>

namespace view {

// The library's ABI name (the package libmosquitto1).
inline constexpr const char* MosquittoSoname = "libmosquitto.so.1";

// Every function the client uses, once: X(member, the library's name).
#define VIEW_MOSQUITTO_FUNCTIONS(X)                             \
    X(LibInit, mosquitto_lib_init)                              \
    X(LibCleanup, mosquitto_lib_cleanup)                        \
    X(New, mosquitto_new)                                       \
    X(Destroy, mosquitto_destroy)                               \
    X(ThreadedSet, mosquitto_threaded_set)                      \
    X(IntOption, mosquitto_int_option)                          \
    X(ConnectCallbackSet, mosquitto_connect_callback_set)       \
    X(DisconnectCallbackSet, mosquitto_disconnect_callback_set) \
    X(PublishCallbackSet, mosquitto_publish_callback_set)       \
    X(MessageCallbackSet, mosquitto_message_callback_set)       \
    X(Subscribe, mosquitto_subscribe)                           \
    X(WillSet, mosquitto_will_set)                              \
    X(UsernamePwSet, mosquitto_username_pw_set)                 \
    X(TlsSet, mosquitto_tls_set)                                \
    X(ConnectAsync, mosquitto_connect_async)                    \
    X(ReconnectAsync, mosquitto_reconnect_async)                \
    X(Disconnect, mosquitto_disconnect)                         \
    X(Publish, mosquitto_publish)                               \
    X(Socket, mosquitto_socket)                                 \
    X(WantWrite, mosquitto_want_write)                          \
    X(LoopRead, mosquitto_loop_read)                            \
    X(LoopWrite, mosquitto_loop_write)                          \
    X(LoopMisc, mosquitto_loop_misc)                            \
    X(Loop, mosquitto_loop)                                     \
    X(Strerror, mosquitto_strerror)                             \
    X(ConnackString, mosquitto_connack_string)

// The loaded library: its functions, and the handle closed with it.
class Mosquitto {
public:
// NOLINTNEXTLINE(bugprone-macro-parentheses): member is the declared name
#define VIEW_MOSQUITTO_MEMBER(member, name) decltype(&::name) member = nullptr;
    VIEW_MOSQUITTO_FUNCTIONS(VIEW_MOSQUITTO_MEMBER)
#undef VIEW_MOSQUITTO_MEMBER

    Mosquitto() = default;
    ~Mosquitto();
    Mosquitto(const Mosquitto&) = delete;
    Mosquitto& operator=(const Mosquitto&) = delete;
    Mosquitto(Mosquitto&& other) noexcept;
    Mosquitto& operator=(Mosquitto&& other) noexcept;

    // The library loaded and every function found; the error names what is
    // missing, as the dynamic loader says it.
    static std::expected<Mosquitto, std::string> Load();

private:
    void* handle = nullptr;
};

}  // namespace view
