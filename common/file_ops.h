#pragma once
// Copying, renaming and removing local files and folder trees the safe way:
// a rename never replaces what it meets, a copy reaches its target whole or
// not at all, and a tree removal never follows a link out of the tree.
// Each returns false with a reason in `error` when it fails; a name holding
// a NUL byte, which the system would read only up to the NUL, fails with
// EINVAL before anything is touched.
#include <functional>
#include <string>

namespace kestrun {

// Renames a file or folder; an existing target makes it fail (EEXIST).
bool RenameNoReplace(const std::string &from, const std::string &to, std::string &error);

// Copies a regular file into a temporary file in the target's folder and
// renames that onto the target, keeping the source's permissions and
// last-write time. `replace` false leaves an existing target alone and
// fails. A file is never copied onto itself, and a pipe, a device or a link
// to one is refused ("Not a regular file") without waiting on its opening.
// `stop` is asked between blocks; once it says so, and it must then go on
// saying so, the temporary file is removed and the target left as it was.
bool CopyFileWhole(const std::string &from, const std::string &to, bool replace, std::string &error,
                   const std::function<bool()> &stop = {});

// Copies a folder with all it holds into `to` (created when missing; an
// existing one is merged into). Links are copied as links. A folder is never
// copied into itself or below itself: then nothing is made. `stop` is also
// asked before each entry; stopped, the files copied whole stay and no
// further one is begun.
bool CopyTree(const std::string &from, const std::string &to, bool replace, std::string &error,
              const std::function<bool()> &stop = {});

// Whether `path`, made or not yet, is `folder` itself or lies below it, by
// what the names lead to (links, "..") rather than by their text.
bool FolderHolds(const std::string &folder, const std::string &path);

// Removes a folder with everything in it. A link inside is removed as a
// link, whatever it points to; a link given as `path` is removed itself.
bool RemoveTree(const std::string &path, std::string &error);

// `path` when nothing has that name yet, else the first free name of the
// form "name (2).ext", "name (3).ext", ... in the same folder.
std::string FreeName(const std::string &path);

// Creates, empty and exclusively, "base.n" for the first n (from 1) that no
// file named "base.*" in that folder carries as its extension yet and that
// no other process creates first, so two runs never get the same name.
// Returns the name and its number; an empty name with `error` when none
// could be created.
std::string CreateNumberedFile(const std::string &base, long long &number, std::string &error);

// Whether both paths name the same file (the same inode).
bool SameFile(const std::string &a, const std::string &b);

} // namespace kestrun
