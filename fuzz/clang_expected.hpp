// Guards the one concession the clang build makes: libstdc++ 12 offers
// <expected> only when __cpp_concepts is 202002L, which clang 16 does not yet
// announce although it implements what the header relies on (special members
// that are trivial or not depending on requires-clauses). The build raises
// the macro; these checks stop it if the compiler then gets the class wrong,
// as clang 14 does.
#pragma once

#include <expected>
#include <string>
#include <type_traits>

#include "smbus/error.hpp"
#include "smbus/smbus.hpp"

namespace clang_expected {

static_assert(std::is_trivially_destructible_v<std::expected<int, smbus::Error>>);
static_assert(std::is_trivially_destructible_v<std::expected<void, smbus::Error>>);
static_assert(std::is_trivially_copy_constructible_v<std::expected<double, smbus::Error>>);
static_assert(std::is_trivially_move_constructible_v<std::expected<std::uint8_t, smbus::Error>>);
static_assert(!std::is_trivially_destructible_v<std::expected<std::string, smbus::Error>>);
static_assert(!std::is_trivially_destructible_v<std::expected<smbus::Conn, smbus::Error>>);
static_assert(!std::is_copy_constructible_v<std::expected<smbus::Conn, smbus::Error>>);
static_assert(std::is_nothrow_move_constructible_v<std::expected<smbus::Conn, smbus::Error>>);

}  // namespace clang_expected
