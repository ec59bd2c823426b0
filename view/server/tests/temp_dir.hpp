// A directory of the test's own under the system's temporary directory,
// removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempDir {
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "view-test.XXXXXX").string();
        Path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(Path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    TempDir(TempDir&&) = delete;
    TempDir& operator=(TempDir&&) = delete;
    std::string Path;
};
