#pragma once
// A page's file on disk and its text in the editor. The file's bytes come
// back unchanged: a file that is valid UTF-8 is read and written as UTF-8,
// any other as Windows-1252, whose every byte has a character of its own.
// Lines end at CR LF, LF or CR; a save ends every line with CR LF. Password
// values are protected in the file and plain in the editor.
#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun {

class EPageFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class TTextEncoding { Utf8, Windows1252 };

struct TPageText
{
    QString Text; // lines joined with LF, no break after the last line
    TTextEncoding Encoding = TTextEncoding::Utf8;
};

// UTF-8 bytes as text with every character kept: a byte-order mark at the
// start stays a character (QString::fromUtf8 drops it, and a save would
// then write the file three bytes short).
QString Utf8Text(const char *bytes, qsizetype size);

// Reads a script file, restores its protected password values with `key` and
// decodes it. Throws EPageFileError naming the file and the system's reason.
TPageText LoadPageFile(const std::string &path, const std::string &key);

// The lines of the editor's text: none for an empty text; a break at the
// very end leaves an empty last line, as the editor shows one.
QStringList EditorLines(const QString &text);

// The bytes a save writes: every line encoded, its password value protected
// with `key`, and followed by CR LF. Throws EPageFileError when a character
// cannot be held by the encoding (a save never writes a stand-in such as "?").
std::string PageFileBytes(const QString &text, TTextEncoding encoding, const std::string &key);

// Writes the bytes to a temporary file in the file's folder and renames it
// over the file when complete, keeping the file's mode; a failure leaves the
// old file as it was and throws EPageFileError with the reason.
void SavePageFile(const std::string &path, const QString &text, TTextEncoding encoding, const std::string &key);

// The editor's lines as the engine reads them, in the page's encoding,
// password values plain (a run and a compile take the page as shown). Throws
// EPageFileError when a character cannot be held by the encoding.
std::vector<std::string> PageEngineLines(const QString &text, TTextEncoding encoding);

} // namespace kestrun
