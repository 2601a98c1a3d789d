// Test helper: writes each of its arguments after the first on a line of its
// own into the file named by the first, then one line "fds:" with the open
// descriptors above 2, so a test sees exactly what a started program got.
#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    std::string text;
    for (int i = 2; i < argc; ++i)
        text.append(argv[i]).append("\n");
    text += "fds:";
    if (DIR *dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent *entry = readdir(dir)) {
            const int fd = std::atoi(entry->d_name);
            if (entry->d_name[0] != '.' && fd > 2 && fd != own)
                text += " " + std::to_string(fd);
        }
        closedir(dir);
    }
    text += "\n";
    FILE *out = std::fopen(argv[1], "wb");
    if (!out)
        return 3;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    return argc - 2;
}
