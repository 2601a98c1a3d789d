/*
 * Test helpers: a per-test temporary folder that is removed on destruction, whole-file binary
 * reads and writes, seeded pseudo-random bytes, and a shell command runner that captures output
 * and exit status.
 */
#pragma once
// Helpers shared by the package tests: a temporary folder, whole-file I/O and
// running a shell command.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace kestrun::testing_util {

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed and
        // then kept as the path.
        std::string pattern = (std::filesystem::temp_directory_path() / "kpkgtest.XXXXXX").string();
        // No test can run without a folder, so failure aborts at once.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        path_ = pattern;
    }
    ~TempDir()
    {
        // Removal errors are ignored, so the destructor never throws.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

inline std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, because the stream then yields no
    // characters.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string &path, const std::string &bytes)
{
    // Truncates any existing file before writing.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string RandomBytes(std::size_t n, unsigned seed)
{
    // The same seed and length give the same bytes on every run, which keeps failures
    // reproducible.
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(gen() & 0xFF);
    return s;
}

// Runs a shell command; returns its standard output, exitCode its status.
inline std::string RunCommand(const std::string &command, int &exitCode)
{
    std::string output;
    FILE *pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitCode = -1;
        return output;
    }
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    const int status = ::pclose(pipe);
    // exitCode is -1 when the command ended on a signal instead of exiting normally.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

inline bool HaveCommand(const std::string &name)
{
    int rc = 0;
    // Exit status 0 from "command -v" means the name was found.
    RunCommand("command -v " + name + " >/dev/null 2>&1", rc);
    return rc == 0;
}

} // namespace kestrun::testing_util
