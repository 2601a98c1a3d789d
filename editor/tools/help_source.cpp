#include "editor/tools/help_source.h"

#include "engine/command_list.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace kestrun::help {

namespace {

const char *const kListTexts[] = {
#define KESTRUN_HELP_KEYWORD(name, text) text,
    KESTRUN_COMMAND_LIST(KESTRUN_HELP_KEYWORD)
#undef KESTRUN_HELP_KEYWORD
};

// Codes 0 and 1 stand for unknown lines and for labels, comments and empty
// lines: no user writes them.
constexpr size_t kFirstKeyword = 2;

int FieldIndex(std::string_view name)
{
    for (size_t i = 0; i < std::size(kFieldNames); ++i)
        if (name == kFieldNames[i])
            return static_cast<int>(i);
    return -1;
}

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    while (!lines.empty() && IsBlank(lines.back()))
        lines.pop_back();
    return lines;
}

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string Trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

void DropTrailingBlanks(std::vector<std::string> &lines)
{
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
}

std::string Escaped(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// An id a URL fragment carries unchanged: the keyword itself, as F1 asks for
// it ("#INCLUDE" and "POP3CURRMESSAGE.UID" included).
std::string AnchorTag(const std::string &id)
{
    return "<a id=\"" + Escaped(id) + "\" name=\"" + Escaped(id) + "\"></a>";
}

std::string Slug(std::string_view title)
{
    std::string out;
    for (char c : title) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out += c;
        else if (c >= 'A' && c <= 'Z')
            out += static_cast<char>(c - 'A' + 'a');
        else if (!out.empty() && out.back() != '-')
            out += '-';
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

std::string FamilyId(const TRefFamily &family)
{
    return "family-" + Slug(family.FileName.substr(0, family.FileName.rfind('.')));
}

// Paragraphs of a field: runs of lines parted by empty lines, each run one
// paragraph of running text.
std::string Paragraphs(const std::vector<std::string> &lines)
{
    std::string out;
    std::string para;
    auto flush = [&] {
        if (!para.empty())
            out += "<p>" + InlineHtml(para) + "</p>\n";
        para.clear();
    };
    for (const std::string &line : lines) {
        if (line.empty()) {
            flush();
            continue;
        }
        if (!para.empty())
            para += ' ';
        para += Trimmed(line);
    }
    flush();
    return out;
}

std::string Preformatted(const std::vector<std::string> &lines, const char *cls)
{
    std::string out = std::string("<pre class=\"") + cls + "\">";
    for (size_t i = 0; i < lines.size(); ++i)
        out += Escaped(lines[i]) + (i + 1 < lines.size() ? "\n" : "");
    return out + "</pre>\n";
}

// One argument a line: "<name>: what it is"; a line that does not begin with
// "<" goes on with the argument before it.
std::string Arguments(const std::vector<std::string> &lines)
{
    std::vector<std::pair<std::string, std::string>> items;
    for (const std::string &raw : lines) {
        const std::string line = Trimmed(raw);
        if (line.empty())
            continue;
        const size_t colon = line.find(">:");
        if (line.front() == '<' && colon != std::string::npos) {
            items.emplace_back(line.substr(0, colon + 1), Trimmed(line.substr(colon + 2)));
            continue;
        }
        if (items.empty())
            items.emplace_back(std::string(), line);
        else
            items.back().second += ' ' + line;
    }
    std::string out = "<dl class=\"args\">\n";
    for (const auto &[name, text] : items)
        out += "<dt><code>" + Escaped(name) + "</code></dt><dd>" + InlineHtml(text) + "</dd>\n";
    return out + "</dl>\n";
}

const char *Caption(std::string_view field)
{
    if (field == "args")
        return "Arguments";
    if (field == "reads")
        return "Reads";
    if (field == "sets")
        return "Sets";
    if (field == "log")
        return "History lines";
    if (field == "example")
        return "Example";
    if (field == "differs")
        return "Differences";
    return nullptr;
}

std::string EntryHtml(const TRefEntry &entry, bool topic, const std::string &topicId)
{
    std::string out = "<div class=\"entry\">\n<h3>";
    if (topic) {
        out += AnchorTag(topicId) + Escaped(entry.Title);
    } else {
        for (const std::string &k : entry.Keywords)
            out += AnchorTag(k);
        std::string shown;
        for (const std::string &k : entry.Keywords)
            shown += (shown.empty() ? "" : ", ") + k;
        out += Escaped(shown);
    }
    out += "</h3>\n";
    for (const TRefField &field : entry.Fields) {
        if (field.Lines.empty())
            continue;
        const char *caption = Caption(field.Name);
        if (caption)
            out += std::string("<h4>") + caption + "</h4>\n";
        if (field.Name == "syntax")
            out += Preformatted(field.Lines, "syntax");
        else if (field.Name == "args")
            out += Arguments(field.Lines);
        else if (field.Name == "log" || field.Name == "example")
            out += Preformatted(field.Lines, field.Name == "log" ? "log" : "example");
        else
            out += Paragraphs(field.Lines);
    }
    return out + "</div>\n";
}

const char *const kStyle = "body{font-family:sans-serif;margin:2em;max-width:60em}"
                           "pre{background:#f4f4f4;padding:0.5em;overflow-x:auto}"
                           "pre.syntax{background:#eef3fa;font-weight:bold}"
                           "h3{margin-top:1.6em;border-top:1px solid #ccc;padding-top:0.4em}"
                           "h4{margin:0.8em 0 0.2em 0}dd{margin-bottom:0.3em}"
                           "nav a{margin-right:0.6em}nav p{margin:0.3em 0}";

} // namespace

const TRefField *TRefEntry::Field(std::string_view name) const
{
    for (const TRefField &f : Fields)
        if (f.Name == name)
            return &f;
    return nullptr;
}

bool TRefEntry::Has(std::string_view name) const
{
    const TRefField *f = Field(name);
    return f && std::any_of(f->Lines.begin(), f->Lines.end(), [](const std::string &l) { return !l.empty(); });
}

TRefFamily ParseFamily(std::string_view text, const std::string &fileName, std::vector<std::string> &errors)
{
    TRefFamily family;
    family.FileName = fileName;
    const std::vector<std::string> lines = SplitLines(text);
    auto fault = [&](size_t index, const std::string &what) {
        errors.push_back(fileName + ":" + std::to_string(index + 1) + ": " + what);
    };
    std::vector<std::string> *block = nullptr; // where indented lines go
    int lastField = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (IsBlank(line)) {
            if (block)
                block->emplace_back();
            continue;
        }
        if (line.rfind("  ", 0) == 0) {
            if (!block)
                fault(i, "indented text outside a field");
            else
                block->push_back(line.substr(2));
            continue;
        }
        if (block)
            DropTrailingBlanks(*block);
        block = nullptr;
        if (line.rfind("==", 0) == 0) {
            TRefEntry entry;
            entry.Title = Trimmed(line.substr(2));
            entry.Keywords = Words(entry.Title);
            entry.Line = static_cast<int>(i + 1);
            if (entry.Keywords.empty())
                fault(i, "an entry without a keyword");
            family.Entries.push_back(std::move(entry));
            lastField = -1;
            continue;
        }
        const size_t colon = line.find(':');
        const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
        const std::string value = colon == std::string::npos ? std::string() : Trimmed(line.substr(colon + 1));
        if (family.Entries.empty()) {
            if (name == "title" && family.Title.empty() && family.Intro.empty()) {
                family.Title = value;
            } else if (name == "intro" && !family.Title.empty() && family.Intro.empty()) {
                if (!value.empty())
                    family.Intro.push_back(value);
                block = &family.Intro;
            } else {
                fault(i, "before the first entry only \"title:\" and then \"intro:\" may stand");
            }
            continue;
        }
        const int index = FieldIndex(name);
        if (index < 0) {
            fault(i, "not a field: " + line);
            continue;
        }
        if (index <= lastField) {
            fault(i, "field \"" + name + "\" out of order or given twice");
            continue;
        }
        lastField = index;
        TRefEntry &entry = family.Entries.back();
        entry.Fields.push_back({name, {}});
        if (!value.empty())
            entry.Fields.back().Lines.push_back(value);
        block = &entry.Fields.back().Lines;
    }
    if (block)
        DropTrailingBlanks(*block);
    if (family.Title.empty())
        errors.push_back(fileName + ": no \"title:\" line");
    return family;
}

std::string ReadTextFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<TRefFamily> ReadFamilies(const std::string &folder, std::vector<std::string> &errors)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto &item : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        if (item.path().extension() == ".ref" && name != "language.ref")
            names.push_back(name);
    }
    if (ec)
        errors.push_back(folder + ": " + ec.message());
    std::vector<TRefFamily> families;
    for (const std::string &name : names)
        families.push_back(ParseFamily(ReadTextFile(folder + "/" + name), name, errors));
    // A reader learns the language's core first, then FTP; every other
    // family follows by its title.
    static const char *const kLeading[] = {"variables.ref",    "control.ref",    "run.ref",       "ftp-connection.ref",
                                           "ftp-download.ref", "ftp-upload.ref", "ftp-remote.ref"};
    auto rank = [](const TRefFamily &f) {
        const auto *it = std::find(std::begin(kLeading), std::end(kLeading), f.FileName);
        return static_cast<size_t>(it - std::begin(kLeading));
    };
    std::sort(families.begin(), families.end(), [&rank](const TRefFamily &a, const TRefFamily &b) {
        const size_t ra = rank(a), rb = rank(b);
        return ra != rb ? ra < rb : (a.Title != b.Title ? a.Title < b.Title : a.FileName < b.FileName);
    });
    return families;
}

std::vector<std::string> CommandKeywords()
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (size_t i = kFirstKeyword; i < std::size(kListTexts); ++i) {
        std::string keyword = kListTexts[i];
        while (!keyword.empty() && (keyword.back() == ' ' || keyword.back() == '='))
            keyword.pop_back();
        if (seen.insert(keyword).second)
            out.push_back(keyword);
    }
    return out;
}

TRefGaps FindGaps(const std::vector<TRefFamily> &families)
{
    TRefGaps gaps;
    const std::vector<std::string> keywords = CommandKeywords();
    const std::set<std::string> known(keywords.begin(), keywords.end());
    std::map<std::string, int> count;
    std::set<std::string> placeholders;
    for (const TRefFamily &family : families) {
        for (const TRefEntry &entry : family.Entries) {
            for (const std::string &k : entry.Keywords) {
                if (!known.count(k))
                    gaps.Unknown.push_back(family.FileName + ": " + k);
                else if (++count[k] == 2)
                    gaps.Twice.push_back(k);
            }
            // A heading without fields holds a keyword's place in its family
            // until it is written: it counts as missing, not as begun.
            if (entry.Fields.empty()) {
                for (const std::string &k : entry.Keywords)
                    placeholders.insert(k);
                continue;
            }
            for (const char *required : {"syntax", "does", "example"})
                if (!entry.Has(required))
                    gaps.Incomplete.push_back(entry.Title + ": no " + required);
        }
    }
    for (const std::string &k : keywords)
        if (!count.count(k) || placeholders.count(k))
            gaps.Missing.push_back(k);
    return gaps;
}

std::string InlineHtml(std::string_view text)
{
    std::string out;
    bool inCode = false;
    for (char c : text) {
        if (c == '`') {
            out += inCode ? "</code>" : "<code>";
            inCode = !inCode;
            continue;
        }
        out += Escaped(std::string_view(&c, 1));
    }
    if (inCode)
        out += "</code>";
    return out;
}

std::string MakeHelpPage(const TRefFamily &language, const std::vector<TRefFamily> &families)
{
    std::string out = std::string("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                  "<title>Kestrun script reference</title>\n<style>") +
        kStyle + "</style></head><body>\n<h1>Kestrun script reference</h1>\n";
    out += Paragraphs(language.Intro);

    // The contents: the language's topics, then each family with its keywords.
    out += "<nav>\n<h2>Contents</h2>\n<p><b><a href=\"#language\">" + InlineHtml(language.Title) + "</a>:</b> ";
    for (const TRefEntry &topic : language.Entries)
        out += "<a href=\"#lang-" + Slug(topic.Title) + "\">" + Escaped(topic.Title) + "</a> ";
    out += "</p>\n";
    for (const TRefFamily &family : families) {
        out += "<p><b><a href=\"#" + FamilyId(family) + "\">" + InlineHtml(family.Title) + "</a>:</b> ";
        for (const TRefEntry &entry : family.Entries)
            if (!entry.Fields.empty())
                for (const std::string &k : entry.Keywords)
                    out += "<a href=\"#" + Escaped(k) + "\">" + Escaped(k) + "</a> ";
        out += "</p>\n";
    }
    const TRefGaps gaps = FindGaps(families);
    if (!gaps.Missing.empty())
        out += "<p><b><a href=\"#family-undescribed\">Not yet described</a></b></p>\n";
    out += "</nav>\n";

    out += "<h2>" + AnchorTag("language") + InlineHtml(language.Title) + "</h2>\n";
    for (const TRefEntry &topic : language.Entries)
        out += EntryHtml(topic, true, "lang-" + Slug(topic.Title));

    for (const TRefFamily &family : families) {
        out += "<h2>" + AnchorTag(FamilyId(family)) + InlineHtml(family.Title) + "</h2>\n";
        out += Paragraphs(family.Intro);
        for (const TRefEntry &entry : family.Entries)
            if (!entry.Fields.empty())
                out += EntryHtml(entry, false, {});
    }
    // A keyword without its entry still has its anchor, so F1 lands near it.
    if (!gaps.Missing.empty()) {
        out += "<h2>" + AnchorTag("family-undescribed") + "Not yet described</h2>\n<p>";
        for (const std::string &k : gaps.Missing)
            out += AnchorTag(k) + "<code>" + Escaped(k) + "</code> ";
        out += "</p>\n";
    }
    return out + "</body></html>\n";
}

} // namespace kestrun::help
