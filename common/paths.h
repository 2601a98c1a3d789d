#pragma once
// Separators, trailing separators, quoting and the parts of remote paths.
// The "Adjust" routines strip ONE trailing separator, the "Set" routines ALL
// of them; callers rely on that difference.
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kestrun {

std::string AdjustTrailingBackslash(std::string_view text, bool add);
std::string SetTrailingBackslash(std::string_view text, bool add);
// An empty result becomes "/".
std::string AdjustTrailingSlash(std::string_view text, bool add);
std::string SetTrailingSlash(std::string_view text, bool add);

// Trailing and leading "/", then trailing and leading "\".
std::string TrimSlashes(std::string_view text);
std::string SlashToBackslash(std::string_view text);
std::string BackslashToSlash(std::string_view text);
// `name` under `folder` with one "/" between; an empty folder gives the name.
std::string JoinPath(std::string_view folder, std::string_view name);

// Folder part of a remote path without its trailing "/"; a bare name or a
// name directly under the root gives "/".
std::string RemoteParentDir(std::string_view remotePath);
// The part behind the last "/", "\" or ":".
std::string RemoteFileName(std::string_view remotePath);
// The folder part of a remote path as the script's FTP commands take it:
// "a/b/c.txt" gives "a/b", "/a.txt" gives "/", a bare name an empty text;
// "\" counts as a separator and comes out as "/".
std::string ExtractRemoteDir(std::string_view remotePath);

// The first n from 1 on such that no name in `names` has ".n" as its
// extension (the part after the last "." of its name part); 0 when every
// number up to kLastNameNumber is taken. Numbered names ("base.1",
// "base.2", ...) are generated with it.
constexpr long long kLastNameNumber = 99999999;
long long FirstFreeNameNumber(const std::vector<std::string> &names);
// Every number some name of `names` carries as ".n".
std::unordered_set<long long> TakenNameNumbers(const std::vector<std::string> &names);

// Local paths (after "\\" became "/").
// The folder part without its trailing "/" ("/" for a name in the root, empty
// for a bare name).
std::string ExtractFileDir(std::string_view path);
// The folder part of the path made absolute against the current folder, with
// "." and ".." resolved ("/" for a name in the root). Unlike ExtractFileDir a
// bare name gives the current folder: for the script's and the program's own
// folder, which must not depend on how the command line named them.
std::string AbsoluteFileDir(std::string_view path);
// The path made absolute against the current folder, with "." and ".."
// resolved.
std::string AbsolutePath(std::string_view path);
// The part behind the last "/" or "\\". Unlike RemoteFileName, ":" is an
// ordinary character here, as there are no drive letters.
std::string ExtractFileName(std::string_view path);
// The extension with its ".", empty when the name part (behind the last "/"
// or "\\") has none.
std::string ExtractFileExt(std::string_view path);
// The path with its extension replaced by ext (added when there is none);
// only "/" ends the folder part here.
std::string ChangeFileExt(std::string_view path, std::string_view ext);

// Where a script's text becomes a local file or folder name (or a program
// and its arguments). The system reads a name only up to its first NUL byte,
// so a name holding one would act on another file than the one the script
// names: it is refused whole, before anything is touched.
class EBadLocalName : public std::runtime_error
{
public:
    explicit EBadLocalName(std::string_view name);
};
bool HoldsNul(std::string_view text);
// The name itself; throws EBadLocalName when it holds a NUL byte.
const std::string &CheckedLocalName(const std::string &name);

// Removes a double quote at both ends (a lone double quote becomes empty);
// anything else is returned unchanged.
std::string StripQuotes(std::string_view text);
// Drops a leading and a trailing double quote, then encloses the text in
// double quotes when it holds a blank.
std::string QuoteIfSpaced(std::string_view text);

} // namespace kestrun
