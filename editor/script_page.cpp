#include "editor/script_page.h"

#include "common/paths.h"
#include "common/text.h"
#include "editor/editor_prompts.h"
#include "editor/editor_settings.h"
#include "editor/script_lexer.h"
#include "engine/control_flow.h"

#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QMenu>
#include <QPointer>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace kestrun {

namespace {

constexpr int kMarkerHeight = 5;
const QColor kPageColour(0xEA, 0xEA, 0xEA);
const QColor kModifiedColour(0xFF, 0x00, 0x00);

QFont editorFont(int pointSize)
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSize(pointSize);
    return font;
}

std::unique_ptr<QsciLexer> makeLexer(THighlighter highlighter)
{
    switch (highlighter) {
    case THighlighter::Java: return std::make_unique<QsciLexerJava>();
    case THighlighter::Html: return std::make_unique<QsciLexerHTML>();
    case THighlighter::Cpp: return std::make_unique<QsciLexerCPP>();
    case THighlighter::Perl: return std::make_unique<QsciLexerPerl>();
    case THighlighter::JavaScript: return std::make_unique<QsciLexerJavaScript>();
    case THighlighter::Pascal: return std::make_unique<QsciLexerPascal>();
    case THighlighter::Sql: return std::make_unique<QsciLexerSQL>();
    case THighlighter::Script: return std::make_unique<TScriptLexer>();
    case THighlighter::Plain: break;
    }
    return nullptr;
}

} // namespace

QFont PageFont() { return editorFont(10); }

std::unique_ptr<QsciLexer> MakePageLexer(THighlighter highlighter)
{
    std::unique_ptr<QsciLexer> lexer = makeLexer(highlighter);
    if (lexer)
        lexer->setDefaultFont(PageFont());
    return lexer;
}

ScriptPage::ScriptPage(TEditorPrompts &prompts, QWidget *parent)
    : QWidget(parent)
    , prompts_(prompts)
{
    setObjectName(QStringLiteral("frmEditorSample"));
    // The callbacks are installed after creation, so only the folder is made here.
    QDir().mkpath(QString::fromStdString(ReadSelectedFolder()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    changedBar_ = new QWidget(this);
    changedBar_->setObjectName(QStringLiteral("pnlChanged"));
    changedBar_->setFixedHeight(kMarkerHeight);
    changedBar_->setAutoFillBackground(true);
    layout->addWidget(changedBar_);

    editor_ = new QsciScintilla(this);
    editor_->setObjectName(QStringLiteral("seEditor"));
    editor_->setUtf8(true);
    editor_->setEolMode(QsciScintilla::EolUnix);
    editor_->setFont(editorFont(10));
    editor_->setMarginLineNumbers(0, true);
    editor_->setMarginsFont(editorFont(8));
    editor_->setMarginWidth(0, QStringLiteral("00000"));
    editor_->setAutoIndent(true);
    editor_->setIndentationsUseTabs(false);
    editor_->setTabWidth(8);
    editor_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(editor_);

    ApplyHighlighter(THighlighter::Script);
    connect(editor_, &QsciScintilla::textChanged, this, [this] {
        if (!modified_)
            SetModified(true);
    });
    connect(editor_, &QWidget::customContextMenuRequested, this, &ScriptPage::ShowPopup);
    SetModified(false);
}

ScriptPage::~ScriptPage()
{
    // The editor refers to the lexer; it goes first.
    if (editor_ != nullptr)
        editor_->setLexer(nullptr);
}

QString ScriptPage::DisplayName() const
{
    return filePath_.empty() ? QString::fromLatin1(kUntitled) : QString::fromStdString(ExtractFileName(filePath_));
}

// QScintilla's text() and setText() pass the text as a C string, which ends
// at the first NUL; the document itself holds any byte, so the text goes in
// and out with its length.
QString ScriptPage::Text() const
{
    const long length = editor_->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    const auto *bytes =
        reinterpret_cast<const char *>(editor_->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return bytes == nullptr ? QString() : Utf8Text(bytes, length);
}

void ScriptPage::SetText(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    const bool readOnly = editor_->isReadOnly();
    editor_->setReadOnly(false);
    editor_->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    editor_->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(bytes.size()),
                           bytes.constData());
    editor_->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    editor_->setReadOnly(readOnly);
}

void ScriptPage::LoadFile(const std::string &path)
{
    const TPageText page = LoadPageFile(path, ProtectKey());
    encoding_ = page.Encoding;
    SetText(page.Text);
    editor_->setModified(false);
    // A page that does not hold the whole file would save a shortened copy
    // over it: such a page is only shown.
    const bool whole = Text() == page.Text;
    editor_->setReadOnly(!whole);
    readOnlyReason_.clear();
    if (!whole)
        readOnlyReason_ = "\"" + path + "\" cannot be shown whole in the editor; it is opened read-only";
    const std::string folder = ExtractFileDir(path);
    WriteSelectedFolder(folder);
    if (OnFolderChange)
        OnFolderChange(folder);
    filePath_ = path;
    SetModified(false);
    SelectHighlighter();
    if (!readOnlyReason_.empty())
        prompts_.ShowError(QString::fromStdString(readOnlyReason_ + "."));
}

bool ScriptPage::QuerySave()
{
    if (!modified_)
        return true;
    const QString text = QStringLiteral("File \"%1\" has changed.\r\rSave the changes?").arg(DisplayName());
    // The question waits in an event loop, which may close this page.
    const QPointer<ScriptPage> self(this);
    const TPromptAnswer answer = prompts_.AskYesNoCancel(text);
    if (self.isNull())
        return false;
    switch (answer) {
    case TPromptAnswer::Yes: return Save();
    case TPromptAnswer::No: return true;
    case TPromptAnswer::Cancel: break;
    }
    return false;
}

bool ScriptPage::ChooseFileName(std::string name)
{
    bool ok = false;
    if (OnAskFileName)
        OnAskFileName(*this, ok, name);
    if (ok)
        filePath_ = name;
    return ok;
}

bool ScriptPage::Save()
{
    if (!readOnlyReason_.empty()) {
        prompts_.ShowError(QString::fromStdString("Cannot save: " + readOnlyReason_ + "."));
        return false;
    }
    if (filePath_.empty() && !ChooseFileName(filePath_))
        return false;
    try {
        SavePageFile(filePath_, Text(), encoding_, ProtectKey());
    } catch (const EPageFileError &e) {
        prompts_.ShowError(QString::fromStdString(e.what()));
        return false;
    }
    SelectHighlighter();
    const std::string folder = ExtractFileDir(filePath_);
    WriteSelectedFolder(folder);
    if (OnFolderChange)
        OnFolderChange(folder);
    SetModified(false);
    return true;
}

bool ScriptPage::SaveAs()
{
    const std::string previous = filePath_;
    if (!ChooseFileName(filePath_))
        return false;
    if (Save())
        return true;
    // Nothing was written under the new name: the page still belongs to its old file.
    filePath_ = previous;
    return false;
}

void ScriptPage::SetModified(bool value)
{
    const bool changed = modified_ != value;
    modified_ = value;
    QPalette palette = changedBar_->palette();
    palette.setColor(QPalette::Window, value ? kModifiedColour : kPageColour);
    changedBar_->setPalette(palette);
    if (changed)
        emit ModifiedChanged(this, value);
}

void ScriptPage::SelectHighlighter()
{
    const std::optional<THighlighter> chosen = HighlighterForFile(filePath_);
    if (chosen && *chosen != highlighter_)
        ApplyHighlighter(*chosen);
}

void ScriptPage::ApplyHighlighter(THighlighter highlighter)
{
    std::unique_ptr<QsciLexer> lexer = MakePageLexer(highlighter);
    editor_->setLexer(lexer.get());
    lexer_ = std::move(lexer);
    if (!lexer_)
        editor_->setFont(editorFont(10));
    highlighter_ = highlighter;
    ApplyOptions(options_);
}

void ScriptPage::ApplyOptions(const TEditorOptions &options)
{
    options_ = options;
    ApplyEditorOptions(*editor_, options);
}

void ApplyEditorOptions(QsciScintilla &editor, const TEditorOptions &options)
{
    const QPalette &palette = editor.palette();
    auto colour = [&](TOptionColour which) { return ColourFromStored(options.Colours[which], palette); };
    auto styled = [](QFont font, int style) {
        font.setBold(style == fsBold || style == fsBoldItalic);
        font.setItalic(style == fsItalic || style == fsBoldItalic);
        return font;
    };
    editor.setPaper(colour(ocBackground));
    editor.setMarginsBackgroundColor(colour(ocGutter));
    // "Gutter Font" is the editor's own font colour and style; the line
    // numbers show it too, as its caption promises.
    editor.setColor(colour(ocGutterFont));
    editor.setMarginsForegroundColor(colour(ocGutterFont));
    editor.setMarginsFont(styled(editorFont(8), options.Styles[osGutter]));
    if (editor.lexer() == nullptr)
        editor.setFont(styled(editorFont(10), options.Styles[osGutter]));
    auto *script = dynamic_cast<TScriptLexer *>(editor.lexer());
    if (script == nullptr)
        return;
    struct TStyleOption
    {
        int kind;
        TOptionColour colour;
        TOptionStyle style;
    };
    static constexpr TStyleOption kStyleOptions[] = {
        {tkComment, ocComments, osComments}, {tkKeyword, ocCommands, osCommands}, {tkNumber, ocNumber, osNumber},
        {tkString, ocText, osText},          {tkInvalid, ocOther, osOther},       {tkOther, ocOther, osOther},
        {tkDocumentation, ocOther, osOther}, {tkIdentifier, ocOther, osOther},    {tkSymbol, ocOther, osOther},
    };
    const QFont base = editorFont(10);
    for (const TStyleOption &row : kStyleOptions) {
        script->setColor(colour(row.colour), row.kind);
        script->setFont(styled(base, options.Styles[row.style]), row.kind);
    }
    script->setFont(base, tkSpace);
    script->setPaper(colour(ocBackground), -1);
}

QString ScriptPage::WordAtCaret()
{
    int line = 0;
    int index = 0;
    editor_->getCursorPosition(&line, &index);
    QString text = editor_->text(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    int start = index;
    int end = index;
    const QString word = KeywordAt(text, index, start, end);
    // The caret just behind a word: the word is selected, as help then shows it.
    if (!word.isEmpty() && end == index && start < index)
        editor_->setSelection(line, start, line, end);
    return word;
}

bool ScriptPage::HelpOnWord()
{
    emit HelpRequested(WordAtCaret().left(127));
    return true;
}

void ScriptPage::ShowPopup(const QPoint &pos)
{
    QMenu menu(this);
    QAction *copy = menu.addAction(QStringLiteral("&Copy"), editor_, &QsciScintilla::copy);
    QAction *cut = menu.addAction(QStringLiteral("Cu&t"), editor_, &QsciScintilla::cut);
    QAction *paste = menu.addAction(QStringLiteral("&Paste"), editor_, &QsciScintilla::paste);
    menu.addAction(QStringLiteral("Select &All"), editor_, [this] { editor_->selectAll(true); });
    menu.addAction(QStringLiteral("Search"), this, [this] { emit SearchRequested(this); });
    menu.addAction(QStringLiteral("Search/Replace"), this, [this] { emit SearchReplaceRequested(this); });
    menu.addAction(QStringLiteral("&Close"), this, [this] { emit CloseRequested(this); });
    copy->setEnabled(editor_->hasSelectedText());
    cut->setEnabled(editor_->hasSelectedText());
    paste->setEnabled(!editor_->isReadOnly());
    menu.exec(editor_->mapToGlobal(pos));
}

QString KeywordAt(const QString &line, int index, int &start, int &end)
{
    // Keywords hold "-" (LOCAL-COPY), "#" (#INCLUDE) and "." (TELNET.HOST)
    // beside letters and digits.
    auto inWord = [&line](int i) {
        if (i < 0 || i >= line.size())
            return false;
        const QChar c = line.at(i);
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('#') ||
            c == QLatin1Char('.');
    };
    index = std::clamp(index, 0, static_cast<int>(line.size()));
    start = index;
    if (!inWord(start) && inWord(start - 1))
        --start;
    if (!inWord(start)) {
        end = start = index;
        return {};
    }
    while (inWord(start - 1))
        --start;
    end = start;
    while (inWord(end))
        ++end;
    return line.mid(start, end - start);
}

} // namespace kestrun
