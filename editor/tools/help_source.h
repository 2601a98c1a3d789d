#pragma once
// The command reference as written in engine/reference/*.ref: one file per
// family of commands, each entry a keyword with its fields. make_help turns
// it into the help page; the reference test reads it the same way, so the
// page and the checks can never disagree about what a file says.
//
// A file: "title: ..." and optionally "intro:" with indented lines, then
// entries. An entry begins "== KEYWORD" (several keywords of one entry parted
// by blanks); then fields "name:" with the value on the line or on the lines
// after it indented by two blanks, in the order of kFieldNames. An empty line
// parts paragraphs; `backticks` mark code; everything else is plain text.
#include <string>
#include <string_view>
#include <vector>

namespace kestrun::help {

// The fields of an entry, in the order a file must give them.
inline constexpr const char *kFieldNames[] = {"syntax", "args", "does", "reads", "sets", "log", "example", "differs"};

struct TRefField
{
    std::string Name;
    std::vector<std::string> Lines; // an empty line parts paragraphs
};

struct TRefEntry
{
    std::vector<std::string> Keywords; // the "== ..." line's words
    std::string Title;                 // the "== ..." line as written (topics of the language page)
    std::vector<TRefField> Fields;
    int Line = 0; // where the entry begins, for messages

    const TRefField *Field(std::string_view name) const;
    // A field that is present and holds some text.
    bool Has(std::string_view name) const;
};

struct TRefFamily
{
    std::string FileName; // without folder, e.g. "control.ref"
    std::string Title;
    std::vector<std::string> Intro;
    std::vector<TRefEntry> Entries;
};

// Reads one file's text. Faults of form (a field out of order, an unknown
// field, text outside an entry) are added to errors as "file:line: text".
TRefFamily ParseFamily(std::string_view text, const std::string &fileName, std::vector<std::string> &errors);

// Reads every *.ref file of a folder: variables, control flow, run control
// and the FTP families first, the others by title. The language page
// (language.ref) is not among them; it is read with ParseFamily alone.
std::vector<TRefFamily> ReadFamilies(const std::string &folder, std::vector<std::string> &errors);
std::string ReadTextFile(const std::string &path);

// The keywords of the command list as F1 looks them up: without a trailing
// blank or "=", the two internal codes left out, each once, in table order.
std::vector<std::string> CommandKeywords();

// What the reference lacks against the command list: keywords without an
// entry (or with only its "== KEYWORD" heading), entries of unknown keywords,
// keywords with two entries, entries without syntax, description or example.
// Empty when the reference is whole.
struct TRefGaps
{
    std::vector<std::string> Missing;
    std::vector<std::string> Unknown;
    std::vector<std::string> Twice;
    std::vector<std::string> Incomplete; // "KEYWORD: no example"
};
TRefGaps FindGaps(const std::vector<TRefFamily> &families);

// The whole help page.
std::string MakeHelpPage(const TRefFamily &language, const std::vector<TRefFamily> &families);

// "a `b` <c>" as HTML: escaped, backticks made code.
std::string InlineHtml(std::string_view text);

} // namespace kestrun::help
