/*
 * Writes the message before walking the stack, so the reason is out even if naming the frames goes
 * wrong. Each frame is then looked up and written on its own. The final exit runs atexit handlers
 * and static destructors but does not unwind, so the callers' locals are not destroyed.
 */
#include "testapp/panic.hpp"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

void writeErr(std::string_view s) {
    // A write may take only part of the text, so the loop sends the rest; an error drops it.
    while (!s.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
        if (n <= 0) {
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// "  main+0x4c (/usr/bin/mpu6050-monitor+0x1a2c)": the function's name where
// the symbol table has it, and always the object and offset for addr2line.
std::string describeFrame(void* pc) {
    Dl_info info{};
    if (::dladdr(pc, &info) == 0) {
        std::array<char, 32> raw{};
        std::snprintf(raw.data(), raw.size(), "%p", pc);
        return std::string("  ?? (") + raw.data() + ")\n";
    }
    std::string line = "  ";
    if (info.dli_sname != nullptr) {
        int status = 0;
        // The demangler's buffer comes from malloc, hence free. A plain C name such as main gives
        // a non-zero status and is printed unchanged.
        const std::unique_ptr<char, decltype(&std::free)> demangled(
            abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), &std::free);
        line += status == 0 ? demangled.get() : info.dli_sname;
        std::array<char, 32> off{};
        std::snprintf(off.data(), off.size(), "+0x%zx",
                      static_cast<std::size_t>(static_cast<char*>(pc) - static_cast<char*>(info.dli_saddr)));
        line += off.data();
    } else {
        line += "??";
    }
    // Counted from the object's load address: base 0x400000 and pc 0x401a2c give +0x1a2c.
    std::array<char, 32> objOff{};
    std::snprintf(objOff.data(), objOff.size(), "+0x%zx",
                  static_cast<std::size_t>(static_cast<char*>(pc) - static_cast<char*>(info.dli_fbase)));
    line += " (";
    line += info.dli_fname != nullptr ? info.dli_fname : "??";
    line += objOff.data();
    line += ")\n";
    return line;
}

}  // namespace

void Panic(std::string_view text) {
    std::string msg = "panic: ";
    msg += text;
    msg += "\n\ncall chain, innermost first:\n";
    writeErr(msg);

    std::array<void*, 32> frames{};
    // At most 32 frames are kept, so the outermost callers of a deeper chain are missing.
    const int n = ::backtrace(frames.data(), static_cast<int>(frames.size()));
    for (int i = 0; i < n; ++i) {
        writeErr(describeFrame(frames[static_cast<std::size_t>(i)]));
    }
    std::exit(2);
}
