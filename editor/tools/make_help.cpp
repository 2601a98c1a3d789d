// Writes the editor's help page from the command reference: the page on the
// language (language.ref) and one section per family file of the reference
// folder, each keyword an anchor, so F1 on a word opens the page at it.
// Faults of form stop the build; keywords still without an entry get an
// anchor under "Not yet described" and a warning (the reference test fails
// on them).
#include "editor/tools/help_source.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    using namespace kestrun::help;
    if (argc != 3) {
        std::fputs("usage: make_help REFERENCE-FOLDER OUTPUT.html\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    std::vector<std::string> errors;
    const TRefFamily language = ParseFamily(ReadTextFile(folder + "/language.ref"), "language.ref", errors);
    const std::vector<TRefFamily> families = ReadFamilies(folder, errors);
    const TRefGaps gaps = FindGaps(families);
    for (const std::string &k : gaps.Unknown)
        errors.push_back("an entry of a keyword the command list does not have: " + k);
    for (const std::string &k : gaps.Twice)
        errors.push_back("a keyword with two entries: " + k);
    for (const std::string &e : errors)
        std::fprintf(stderr, "make_help: %s\n", e.c_str());
    if (!errors.empty())
        return 1;
    if (!gaps.Missing.empty())
        std::fprintf(stderr, "make_help: warning: %zu keywords have no entry yet\n", gaps.Missing.size());
    if (!gaps.Incomplete.empty())
        std::fprintf(stderr, "make_help: warning: %zu entries lack a syntax, description or example\n",
                     gaps.Incomplete.size());

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << MakeHelpPage(language, families);
    out.close();
    return out ? 0 : 1;
}
