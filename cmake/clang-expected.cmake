# clang builds (the fuzz target and the static analysis use clang 16) need one
# concession: libstdc++ 12 offers <expected> only when __cpp_concepts is
# 202002L, which clang 16 does not yet announce although it implements what
# the header relies on (special members that are trivial or not depending on
# requires-clauses). The macro is raised for every clang compilation, and the
# check below stops the configuration if the compiler then gets the class
# wrong, as clang 14 does.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()
set(clangExpectedFlags -U__cpp_concepts -D__cpp_concepts=202002L)
add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:${clangExpectedFlags}>")

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-std=c++2b ${clangExpectedFlags}")
string(REPLACE ";" " " CMAKE_REQUIRED_FLAGS "${CMAKE_REQUIRED_FLAGS}")
check_cxx_source_compiles([=[
#include <cstdint>
#include <expected>
#include <string>
#include <type_traits>
struct Error { int Code = 0; int Bus = -1; };
struct Owner {  // move-only, with a destructor of its own, like a descriptor owner
    Owner() = default;
    Owner(Owner&&) noexcept {}
    Owner(const Owner&) = delete;
    ~Owner() {}
};
static_assert(std::is_trivially_destructible_v<std::expected<int, Error>>);
static_assert(std::is_trivially_destructible_v<std::expected<void, Error>>);
static_assert(std::is_trivially_copy_constructible_v<std::expected<double, Error>>);
static_assert(std::is_trivially_move_constructible_v<std::expected<std::uint8_t, Error>>);
static_assert(!std::is_trivially_destructible_v<std::expected<std::string, Error>>);
static_assert(!std::is_trivially_destructible_v<std::expected<Owner, Error>>);
static_assert(!std::is_copy_constructible_v<std::expected<Owner, Error>>);
static_assert(std::is_nothrow_move_constructible_v<std::expected<Owner, Error>>);
int main() { return std::expected<int, Error>(0).value(); }
]=] MPU_CLANG_EXPECTED_SOUND)
unset(CMAKE_REQUIRED_FLAGS)
if(NOT MPU_CLANG_EXPECTED_SOUND)
  message(FATAL_ERROR "${CMAKE_CXX_COMPILER} gets std::expected wrong under ${clangExpectedFlags}; "
                      "use clang 16 or later (Debian: clang-16)")
endif()
