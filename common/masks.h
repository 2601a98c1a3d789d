#pragma once
// File masks with "*" and "?", ";"-separated mask lists and rename masks.
#include <string>
#include <string_view>
#include <vector>

namespace kestrun {

using MaskList = std::vector<std::string>;

// Clears and fills `list`: an empty text gives the single mask "*"; otherwise
// every ";"-separated piece (empty pieces included, blanks kept) lower-cased,
// then sorted.
void BuildMaskList(std::string_view maskText, MaskList &list);
MaskList BuildMaskList(std::string_view maskText);

// One name against one mask: "*" matches any run of bytes (also none), "?"
// exactly one byte, everything else itself; letter case counts. An empty
// mask matches nothing.
bool MatchMask(std::string_view name, std::string_view mask);

// True when the list is missing or empty; otherwise the lower-cased name
// (with "." appended when it holds none, so "*." finds names without an
// extension) is matched against every mask.
bool MatchMaskList(std::string_view name, const MaskList *list);
bool MatchMaskList(std::string_view name, const MaskList &list);

// True when the name equals the mask text exactly, or matches the mask list
// built from it.
bool NameMatchesMaskList(std::string_view name, std::string_view maskText);

bool HasWildcards(std::string_view text);

// The new name for `fileName` under a rename mask: dot-separated mask parts
// take the name's part from the position of their `wildcard` on, and every
// "?" takes the name's byte at the same position of the same part (nothing
// when that part is shorter).
std::string ApplyRenameMask(std::string_view fileName, std::string_view mask, char wildcard = '*');

} // namespace kestrun
