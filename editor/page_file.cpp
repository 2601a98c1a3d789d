#include "editor/page_file.h"

#include "common/files.h"
#include "common/text.h"
#include "engine/control_flow.h"
#include "services/run_window/display_text.h"

#include <QStringDecoder>

#include <algorithm>

namespace kestrun {

namespace {

std::string readFileBytes(const std::string &path)
{
    std::string bytes;
    std::string reason;
    if (!ReadWholeFile(path, bytes, reason))
        throw EPageFileError("Cannot open \"" + path + "\": " + reason);
    return bytes;
}

std::string encodeText(const QString &text, TTextEncoding encoding)
{
    if (encoding == TTextEncoding::Utf8)
        return text.toStdString();
    std::string bytes;
    qsizetype bad = 0;
    if (EncodeWindows1252(text, bytes, bad))
        return bytes;
    const qsizetype lineNumber = text.left(bad).count(QLatin1Char('\n')) + 1;
    const QString character = text.at(bad).isHighSurrogate() ? text.mid(bad, 2) : text.mid(bad, 1);
    throw EPageFileError("The character \"" + character.toStdString() + "\" in line " + std::to_string(lineNumber) +
                         " cannot be saved: the file is written in Windows-1252, which has no such character");
}

} // namespace

QString Utf8Text(const char *bytes, qsizetype size)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(bytes, size));
}

TPageText LoadPageFile(const std::string &path, const std::string &key)
{
    std::vector<std::string> lines = SplitTextLines(readFileBytes(path));
    UnprotectLines(lines, 0, key);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            joined += '\n';
        joined += lines[i];
    }
    TPageText page;
    if (IsValidUtf8(joined)) {
        page.Text = Utf8Text(joined.data(), static_cast<qsizetype>(joined.size()));
    } else {
        page.Encoding = TTextEncoding::Windows1252;
        page.Text = DecodeWindows1252(joined);
    }
    return page;
}

QStringList EditorLines(const QString &text)
{
    QStringList lines;
    if (text.isEmpty())
        return lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

std::string PageFileBytes(const QString &text, TTextEncoding encoding, const std::string &key)
{
    const QStringList editorLines = EditorLines(text);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(editorLines.size()));
    // Encoding the whole text names the line of a character that cannot be
    // held; the lines are then cut from the bytes, whose breaks are ASCII in
    // both encodings.
    const std::string bytes = encodeText(editorLines.join(QLatin1Char('\n')), encoding);
    size_t start = 0;
    for (qsizetype i = 0; i < editorLines.size(); ++i) {
        const size_t end = bytes.find('\n', start);
        lines.push_back(bytes.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? bytes.size() : end + 1;
    }
    ProtectLines(lines, key);
    return JoinTextLines(lines);
}

void SavePageFile(const std::string &path, const QString &text, TTextEncoding encoding, const std::string &key)
{
    const std::string bytes = PageFileBytes(text, encoding, key);
    std::string reason;
    if (!WriteFileAtomically(path, bytes, reason))
        throw EPageFileError("Cannot save \"" + path + "\": " + reason);
}

std::vector<std::string> PageEngineLines(const QString &text, TTextEncoding encoding)
{
    // Encoded as one text, so a character that does not fit is named with its line.
    const QStringList editorLines = EditorLines(text);
    const std::string bytes = encodeText(editorLines.join(QLatin1Char('\n')), encoding);
    std::vector<std::string> lines;
    lines.reserve(static_cast<size_t>(editorLines.size()));
    size_t start = 0;
    for (qsizetype i = 0; i < editorLines.size(); ++i) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        lines.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace kestrun
