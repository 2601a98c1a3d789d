/*
 * A modal editor dialog, TTextEdit, that edits a text or a file's content in a plain or a rich
 * mode, plus conversions between a QTextDocument and RTF paragraphs. EditText fills the editor,
 * runs the dialog and returns the plain content through TextEditResult, whichever mode was used.
 * Rich mode shows the formatting bar and makes Open and Save read and write RTF. The formatting
 * controls merge char or block formats into the QTextEdit, and SelectionChanged mirrors the
 * cursor's format back into them with their signals blocked. Window size and position are read
 * from the application INI file at construction and written back in done.
 */
#include "services/dialogs/text_edit.h"

#include "common/appdirs.h"
#include "common/files.h"
#include "common/inifile.h"
#include "common/paths.h"
#include "common/placement.h"
#include "services/dialogs/picker_filter.h"
#include "services/dialogs/rtf_text.h"
#include "services/dialogs/script_dialogs.h"
#include "services/run_window/display_text.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kestrun {

namespace {

constexpr const char *kOpenFilter = "Text documents (*.txt).|*.txt|All files (*.*)|*.*";
constexpr const char *kSaveFilter = "Text douments (*.txt)|*.txt|All files (*.*)|*.*";
constexpr const char *kPlacementKey = "TextEdit";

// Each entry PickerFilters yields becomes one Qt name filter, and Qt separates filters with ";;".
QString filterText(const char *dlgFilter)
{
    QStringList filters;
    for (const std::string &f : PickerFilters(dlgFilter))
        filters << QString::fromStdString(f);
    return filters.join(QStringLiteral(";;"));
}

// The button is created disabled; the formatting buttons are enabled only through
// SetRichText(true).
QToolButton *toolButton(QWidget *parent, const char *name, const QString &text, bool checkable)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(text);
    button->setCheckable(checkable);
    button->setEnabled(false);
    return button;
}

// Right is tested before centre. Any flags without either bit, justify included, count as left.
TRtfAlign alignOf(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return TRtfAlign::Right;
    if (a & Qt::AlignHCenter)
        return TRtfAlign::Center;
    return TRtfAlign::Left;
}

// AlignAbsolute makes left and right mean the physical sides whatever the layout direction, so a
// written alignment reads back the same.
Qt::Alignment alignmentOf(TRtfAlign a)
{
    switch (a) {
    case TRtfAlign::Right: return Qt::AlignRight | Qt::AlignAbsolute;
    case TRtfAlign::Center: return Qt::AlignHCenter;
    case TRtfAlign::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignAbsolute;
}

} // namespace

std::string DocumentToRtf(const QTextDocument &document)
{
    std::vector<TRtfParagraph> paragraphs;
    // Each block becomes one paragraph, and each fragment (a stretch with one char format) becomes
    // one run.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        TRtfParagraph paragraph;
        paragraph.Align = alignOf(block.blockFormat().alignment());
        paragraph.Bullet = block.textList() != nullptr;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            TRtfRun run;
            run.Text = fragment.text().toStdU16String();
            // The weight is tested with >=, so weights heavier than Bold are written as bold too.
            run.Bold = f.fontWeight() >= QFont::Bold;
            run.Italic = f.fontItalic();
            run.Underline = f.fontUnderline();
            // A fragment without its own family takes the document's default family, which the
            // constructor sets to the editor font.
            const QStringList families = f.fontFamilies().toStringList();
            run.Font =
                families.isEmpty() ? document.defaultFont().family().toStdString() : families.front().toStdString();
            // A fragment with no brush writes 0, which is also black's value. Otherwise the alpha
            // byte is masked off, leaving 24-bit RGB.
            run.Color = f.foreground().style() == Qt::NoBrush ? 0 : f.foreground().color().rgb() & 0xFFFFFF;
            // Points become rounded half points: 10.5 pt gives 21 and 10.2 pt gives 20. An unset
            // size (0 or below) writes 0.
            run.HalfPoints = f.fontPointSize() > 0 ? static_cast<int>(f.fontPointSize() * 2 + 0.5) : 0;
            paragraph.Runs.push_back(std::move(run));
        }
        paragraphs.push_back(std::move(paragraph));
    }
    return WriteRtf(paragraphs);
}

void RtfToDocument(const std::string &rtf, QTextDocument &document)
{
    // After clear the document holds one empty block. The first paragraph reuses it and later ones
    // insert new blocks, so no empty paragraph leads the result.
    document.clear();
    QTextCursor cursor(&document);
    const std::vector<TRtfParagraph> paragraphs = ReadRtf(rtf);
    for (size_t p = 0; p < paragraphs.size(); ++p) {
        const TRtfParagraph &paragraph = paragraphs[p];
        QTextBlockFormat blockFormat;
        blockFormat.setAlignment(alignmentOf(paragraph.Align));
        if (p == 0)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat);
        // createList makes the current block an item of a new disc list; each bulleted paragraph
        // starts its own list.
        if (paragraph.Bullet)
            cursor.createList(QTextListFormat::ListDisc);
        for (const TRtfRun &run : paragraph.Runs) {
            QTextCharFormat f;
            f.setFontWeight(run.Bold ? QFont::Bold : QFont::Normal);
            f.setFontItalic(run.Italic);
            f.setFontUnderline(run.Underline);
            if (!run.Font.empty())
                f.setFontFamilies({QString::fromStdString(run.Font)});
            // 0xFF000000 adds full alpha so the 24-bit colour is opaque. A run stored with 0 comes
            // back black.
            f.setForeground(QColor(QRgb(0xFF000000u | run.Color)));
            // A zero size leaves the run's size unset, which DocumentToRtf writes back as 0.
            if (run.HalfPoints > 0)
                f.setFontPointSize(run.HalfPoints / 2.0);
            cursor.insertText(QString::fromStdU16String(run.Text), f);
        }
    }
}

TTextEdit::TTextEdit(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TextEdit"));
    caption_ = QStringLiteral("Text Edit");
    setWindowTitle(caption_);

    auto *toolBar = new QToolBar(this);
    btnOpen = new QToolButton(toolBar);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnOpen->setToolTip(QStringLiteral("Open"));
    btnSave = new QToolButton(toolBar);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    btnSave->setToolTip(QStringLiteral("Save"));
    btnClose = new QToolButton(toolBar);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    btnClose->setToolTip(QStringLiteral("Close"));
    toolBar->addWidget(btnOpen);
    toolBar->addWidget(btnSave);
    toolBar->addWidget(btnClose);
    connect(btnOpen, &QToolButton::clicked, this, &TTextEdit::OpenClick);
    connect(btnSave, &QToolButton::clicked, this, &TTextEdit::SaveClick);
    // Close accepts, but EditText ignores the dialog result, so any way of closing returns the
    // current content.
    connect(btnClose, &QToolButton::clicked, this, &QDialog::accept);

    MPanel2 = new QWidget(this);
    MPanel2->setObjectName(QStringLiteral("MPanel2"));
    btnBold = toolButton(MPanel2, "btnBold", QStringLiteral("Bold"), true);
    btnItalic = toolButton(MPanel2, "btnItalic", QStringLiteral("Italic"), true);
    btnUnderline = toolButton(MPanel2, "btnUnderline", QStringLiteral("Underline"), true);
    btnAlignLeft = toolButton(MPanel2, "btnAlignLeft", QStringLiteral("Align Left"), true);
    btnAlignRight = toolButton(MPanel2, "btnAlignRight", QStringLiteral("Align Right"), true);
    btnCenter = toolButton(MPanel2, "btnCenter", QStringLiteral("Center"), true);
    btnBullets = toolButton(MPanel2, "btnBullets", QStringLiteral("Bullets"), true);
    QFont boldFont = btnBold->font();
    boldFont.setBold(true);
    btnBold->setFont(boldFont);
    QFont italicFont = btnItalic->font();
    italicFont.setItalic(true);
    btnItalic->setFont(italicFont);
    QFont underlineFont = btnUnderline->font();
    underlineFont.setUnderline(true);
    btnUnderline->setFont(underlineFont);
    btnAlignLeft->setText(QStringLiteral("L"));
    btnAlignRight->setText(QStringLiteral("R"));
    btnCenter->setText(QStringLiteral("C"));
    btnBullets->setText(QStringLiteral("\u2022"));
    // Exclusive, so one alignment button at most is checked at a time. The ids are the tags
    // AlignClick receives.
    alignGroup_ = new QButtonGroup(this);
    alignGroup_->setExclusive(true);
    alignGroup_->addButton(btnAlignLeft, 0); // the tags: left 0, right 1, centre 2
    alignGroup_->addButton(btnAlignRight, 1);
    alignGroup_->addButton(btnCenter, 2);
    cbFont = new QFontComboBox(MPanel2);
    cbFont->setObjectName(QStringLiteral("cbFont"));
    cbFont->setEnabled(false);
    cbColor = new QComboBox(MPanel2);
    cbColor->setObjectName(QStringLiteral("cbColor"));
    cbColor->setEnabled(false);
    // Sixteen named colours. Each item's data is its QColor, which SelectionChanged looks up with
    // findData.
    for (const char *name : {"black", "maroon", "green", "olive", "navy", "purple", "teal", "gray", "silver", "red",
                             "lime", "yellow", "blue", "fuchsia", "aqua", "white"}) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor(QLatin1String(name)));
        cbColor->addItem(QIcon(swatch), QLatin1String(name), QColor(QLatin1String(name)));
    }
    seSize = new QSpinBox(MPanel2);
    seSize->setObjectName(QStringLiteral("seSize"));
    // The spin box starts at 10, the same size SelectionChanged shows when the cursor's format has
    // none.
    seSize->setRange(1, 100);
    seSize->setValue(10);
    seSize->setEnabled(false);
    auto *bar = new QHBoxLayout(MPanel2);
    bar->setContentsMargins(4, 0, 4, 0);
    for (QWidget *w : std::initializer_list<QWidget *>{btnBold, btnItalic, btnUnderline, btnAlignLeft, btnAlignRight,
                                                       btnCenter, btnBullets, cbFont, cbColor, seSize})
        bar->addWidget(w);
    bar->addStretch(1);
    // The formatting bar stays hidden until rich mode is chosen.
    MPanel2->setVisible(false);

    RichEdit1 = new QTextEdit(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(13);
    RichEdit1->setFont(font);
    // The font goes on both the widget and the document default, so DocumentToRtf's fallback
    // family is this font.
    RichEdit1->document()->setDefaultFont(font);
    QPalette palette = RichEdit1->palette();
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    RichEdit1->setPalette(palette);
    RichEdit1->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The editor starts in plain mode, where pasted rich content is taken as plain text.
    RichEdit1->setAcceptRichText(false);

    rbPlain = new QRadioButton(QStringLiteral("Plain text"), this);
    rbPlain->setObjectName(QStringLiteral("rbPlain"));
    rbRich = new QRadioButton(QStringLiteral("Rich text (RTF)"), this);
    rbRich->setObjectName(QStringLiteral("rbRich"));
    rbPlain->setChecked(true);
    // Only rbRich is connected. The two radio buttons share a parent and are auto-exclusive, so
    // checking rbPlain unchecks rbRich and fires toggled(false).
    connect(rbRich, &QRadioButton::toggled, this, &TTextEdit::SetRichText);

    auto *modes = new QHBoxLayout;
    modes->setContentsMargins(6, 2, 6, 4);
    modes->addWidget(rbPlain);
    modes->addWidget(rbRich);
    modes->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolBar);
    layout->addWidget(MPanel2);
    layout->addWidget(RichEdit1, 1);
    layout->addLayout(modes);

    // Each control builds a format holding only its own property, so mergeCurrentCharFormat leaves
    // every other property as it was.
    connect(btnBold, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontWeight(on ? QFont::Bold : QFont::Normal);
        ApplyFormat(f);
    });
    connect(btnItalic, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontItalic(on);
        ApplyFormat(f);
    });
    connect(btnUnderline, &QToolButton::toggled, this, [this](bool on) {
        QTextCharFormat f;
        f.setFontUnderline(on);
        ApplyFormat(f);
    });
    connect(alignGroup_, &QButtonGroup::idClicked, this, &TTextEdit::AlignClick);
    connect(btnBullets, &QToolButton::toggled, this, &TTextEdit::BulletsClick);
    connect(cbFont, &QFontComboBox::currentFontChanged, this, [this](const QFont &chosen) {
        QTextCharFormat f;
        f.setFontFamilies({chosen.family()});
        ApplyFormat(f);
    });
    connect(cbColor, &QComboBox::currentIndexChanged, this, [this](int index) {
        QTextCharFormat f;
        f.setForeground(cbColor->itemData(index).value<QColor>());
        ApplyFormat(f);
    });
    connect(seSize, &QSpinBox::valueChanged, this, [this](int size) {
        QTextCharFormat f;
        f.setFontPointSize(size);
        ApplyFormat(f);
    });
    // Both signals lead to SelectionChanged, so the controls follow format changes as well as
    // cursor moves.
    connect(RichEdit1, &QTextEdit::currentCharFormatChanged, this, &TTextEdit::SelectionChanged);
    connect(RichEdit1, &QTextEdit::cursorPositionChanged, this, &TTextEdit::SelectionChanged);

    // This is the size used when no placement is stored; LoadPlacement may replace it.
    resize(531, 305);
    LoadPlacement();
}

TTextEdit::~TTextEdit() = default;

void TTextEdit::SetRichText(bool rich)
{
    // When called with a state the radio buttons don't show, the matching button is checked with
    // rbRich's signals blocked, so toggled does not call SetRichText again.
    if (rbRich->isChecked() != rich) {
        const QSignalBlocker block(rbRich);
        (rich ? rbRich : rbPlain)->setChecked(true);
    }
    RichEdit1->setAcceptRichText(rich);
    MPanel2->setVisible(rich);
    for (QWidget *w : std::initializer_list<QWidget *>{btnBold, btnItalic, btnUnderline, btnAlignLeft, btnAlignRight,
                                                       btnCenter, btnBullets, cbFont, cbColor, seSize})
        w->setEnabled(rich);
    // On entering rich mode the newly shown controls are refreshed from the cursor's format.
    if (rich)
        SelectionChanged();
}

bool TTextEdit::RichText() const { return rbRich->isChecked(); }

void TTextEdit::ApplyFormat(const QTextCharFormat &format)
{
    // Without a selection the format becomes the cursor's, which the next
    // typed text takes.
    RichEdit1->mergeCurrentCharFormat(format);
    // Focus returns to the editor so typing continues right after a control is used.
    RichEdit1->setFocus();
}

void TTextEdit::AlignClick(int tag)
{
    // Tags from alignGroup_: 1 right, 2 centre, anything else left.
    RichEdit1->setAlignment(tag == 1       ? Qt::AlignRight | Qt::AlignAbsolute
                                : tag == 2 ? Qt::AlignHCenter
                                           : Qt::AlignLeft | Qt::AlignAbsolute);
}

void TTextEdit::BulletsClick(bool on)
{
    QTextCursor cursor = RichEdit1->textCursor();
    if (on) {
        // Turning bullets on creates a list only when the cursor is not already in one.
        if (!cursor.currentList())
            cursor.createList(QTextListFormat::ListDisc);
        return;
    }
    if (QTextList *list = cursor.currentList()) {
        const QTextBlock first = RichEdit1->document()->findBlock(cursor.selectionStart());
        const QTextBlock last = RichEdit1->document()->findBlock(cursor.selectionEnd());
        // Each block from the selection's first to its last is removed from the list and put back
        // at indent 0. isValid stops the walk at the document's end.
        for (QTextBlock b = first; b.isValid(); b = b.next()) {
            list->remove(b);
            QTextCursor c(b);
            QTextBlockFormat f = b.blockFormat();
            f.setIndent(0);
            c.setBlockFormat(f);
            if (b == last)
                break;
        }
    }
}

void TTextEdit::SelectionChanged()
{
    // In plain mode the controls are hidden and disabled, so nothing is mirrored.
    if (!RichText())
        return;
    const QTextCharFormat f = RichEdit1->currentCharFormat();
    // Every control is blocked, so setting its state does not fire a handler that would merge the
    // format back into the text.
    const QSignalBlocker b1(btnBold), b2(btnItalic), b3(btnUnderline), b4(btnBullets), b5(cbFont), b6(cbColor),
        b7(seSize), b8(alignGroup_);
    btnBold->setChecked(f.fontWeight() >= QFont::Bold);
    btnItalic->setChecked(f.fontItalic());
    btnUnderline->setChecked(f.fontUnderline());
    btnBullets->setChecked(RichEdit1->textCursor().currentList() != nullptr);
    const Qt::Alignment a = RichEdit1->alignment();
    (a & Qt::AlignRight ? btnAlignRight : a & Qt::AlignHCenter ? btnCenter : btnAlignLeft)->setChecked(true);
    const QStringList families = f.fontFamilies().toStringList();
    cbFont->setCurrentFont(QFont(families.isEmpty() ? RichEdit1->font().family() : families.front()));
    // A colour not among the sixteen gives -1, and setting index -1 leaves no item selected.
    const int colour = cbColor->findData(f.foreground().color());
    cbColor->setCurrentIndex(colour);
    // Point sizes are rounded to whole numbers, so 10.5 shows 11. An unset size shows 10.
    seSize->setValue(f.fontPointSize() > 0 ? static_cast<int>(f.fontPointSize() + 0.5) : 10);
}

bool TTextEdit::LoadFile(const std::string &fileName)
{
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes))
        return false;
    // RTF is parsed only in rich mode. Otherwise the bytes go in as plain text, so an RTF file
    // opened in plain mode shows its markup.
    if (RichText() && IsRtf(bytes))
        RtfToDocument(bytes, *RichEdit1->document());
    else
        RichEdit1->setPlainText(DisplayText(bytes));
    return true;
}

bool TTextEdit::SaveFile(const std::string &fileName, std::string &reason) const
{
    // Rich mode saves the document as RTF; plain mode saves the same CR LF content that EditText
    // returns.
    const std::string bytes = RichText() ? DocumentToRtf(*RichEdit1->document()) : ContentText();
    return WriteFileAtomically(fileName, bytes, reason);
}

// toPlainText drops all formatting, so the script receives plain text in either mode.
std::string TTextEdit::ContentText() const { return TextEditResult(RichEdit1->toPlainText().toStdString()); }

void TTextEdit::OpenClick()
{
    QFileDialog dialog(this, QStringLiteral("Open document"), QString::fromStdString(FFileName),
                       filterText(kOpenFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!FFileName.empty())
        dialog.selectFile(QString::fromStdString(FFileName));
    // A cancelled dialog or empty selection leaves the editor as it was. FFileName and the title
    // never change here; only the content does.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    if (!LoadFile(chosen))
        QMessageBox::warning(this, caption_, QStringLiteral("Cannot read \"%1\".").arg(DisplayText(chosen)));
}

void TTextEdit::SaveClick()
{
    QFileDialog dialog(this, QString(), QString::fromStdString(FFileName), filterText(kSaveFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    if (!FFileName.empty())
        dialog.selectFile(QString::fromStdString(FFileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const std::string chosen = dialog.selectedFiles().front().toStdString();
    std::string reason;
    // A failed write shows the reason WriteFileAtomically gave; the editor content stays as it
    // was.
    if (!SaveFile(chosen, reason))
        QMessageBox::warning(this, caption_, DisplayText(reason));
}

std::string TTextEdit::EditText(const std::string &text, const std::string &fileName)
{
    // The given text goes in first. A file that loads replaces it and sets FFileName and the
    // title; one that cannot be read leaves the text and the plain title.
    RichEdit1->setPlainText(DisplayText(text));
    RichEdit1->selectAll();
    // A person types at once, over the selected text.
    RichEdit1->setFocus(Qt::OtherFocusReason);
    if (!fileName.empty() && LoadFile(fileName)) {
        FFileName = fileName;
        setWindowTitle(caption_ + QStringLiteral(" [Editing file: ") + DisplayText(ExtractFileName(fileName)) +
                       QStringLiteral("]"));
    }
    // The exec result is not used: the content at closing is returned however the dialog closed.
    exec();
    return ContentText();
}

void TTextEdit::done(int result)
{
    // done runs for both accept and reject, so the placement is saved however the dialog closes.
    SavePlacement();
    QDialog::done(result);
}

void TTextEdit::LoadPlacement()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1024x768 is taken as the screen for bounding the stored placement.
    const QRect s = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // The current size and position are the defaults the stored values replace.
    FormPlacement placement{width(), height(), x(), y(), 0};
    const TIniFile ini(AppIniFileName());
    // Unchanged means there is nothing to apply, so the constructor's size stays.
    if (LoadFormPlacement(ini, kPlacementKey, placement, true, s.width(), s.height()) == PlacementLoad::Unchanged)
        return;
    resize(placement.width, placement.height);
    move(placement.left, placement.top);
}

// A place not stored is no reason to lose the text: the reason is kept for
// the caller to report.
void TTextEdit::SavePlacement()
{
    // settingsError_ is cleared first so it holds only this save's reason.
    settingsError_.clear();
    StorePlacementSection(AppIniFileName(), FormPlacementSection(kPlacementKey),
                          {width(), height(), x(), y(), isMaximized() ? kStateMaximised : 0}, settingsError_);
}

} // namespace kestrun
