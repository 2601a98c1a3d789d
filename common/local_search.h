#pragma once
// A directory search as scripts know it: a path whose name part holds "*" or
// "?" finds the matching entries of its folder, any other path finds itself.
// Letter case is ignored and "*.*" also finds names without an extension.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

struct TLocalEntry
{
    std::string Name;    // the entry's name as stored
    std::string Path;    // folder part of the search, "/" and the name
    bool IsDir = false;  // a folder, or a link to one
    bool IsLink = false; // a symbolic link (IsDir then tells where it points)
    bool IsRegular = false; // a regular file, or a link to one: not a pipe, device or socket
    std::int64_t Size = 0;
    std::int64_t ModifiedSeconds = 0; // last write, seconds since the Unix epoch
};

// How many folder levels a tree walk (local or remote) goes down at most: beyond it the walk
// fails rather than run on through a loop that no link shows.
constexpr int kMaxTreeDepth = 64;

enum TSearchKinds : unsigned { skFiles = 1, skFolders = 2, skAll = 3 };

// Entries sorted by the byte order of their names, so every run lists the
// same way. "." and ".." come first, and only with `withDots` and when the
// mask finds them. A link that points nowhere counts as a file. A path
// holding a NUL byte finds nothing.
std::vector<TLocalEntry> SearchLocal(std::string_view path, unsigned kinds, bool withDots = false);

// Whether the name part of a path is a mask ("*" or "?").
bool IsLocalMask(std::string_view path);

// The search's folder: the part before the last "/" (with that "/" for the
// root), empty for a bare name.
std::string SearchFolder(std::string_view path);

} // namespace kestrun
