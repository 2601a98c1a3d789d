#pragma once
// The text editor of EDITTEXT and EDITFILE: a text or a file in an edit
// control, with Open, Save and Close, and in rich-text mode a formatting bar
// (bold, italic, underline, alignment, bullets, font, colour, size). Rich
// files are read and written as RTF (rtf_text.h). There is no cancel: the
// result is always the editor's content.

#include <QDialog>

#include <string>

class QButtonGroup;
class QComboBox;
class QFontComboBox;
class QRadioButton;
class QSpinBox;
class QTextCharFormat;
class QTextDocument;
class QTextEdit;
class QToolButton;

namespace kestrun {

struct TRtfParagraph;

// The document's text and the formatting the bar sets, both ways.
std::string DocumentToRtf(const QTextDocument &document);
void RtfToDocument(const std::string &rtf, QTextDocument &document);

class TTextEdit : public QDialog
{
    Q_OBJECT
public:
    explicit TTextEdit(QWidget *parent = nullptr);
    ~TTextEdit() override;

    // Shows the text, or the file when it exists, modally; returns the
    // content as lines each ended by CR LF.
    std::string EditText(const std::string &text, const std::string &fileName);

    // Plain or rich text (RTF) mode: what Open and Save read and write, and
    // whether the formatting bar is shown.
    void SetRichText(bool rich);
    bool RichText() const;
    // Loads a file as Open does; false when it cannot be read.
    bool LoadFile(const std::string &fileName);
    // Saves as Save does; false with the reason when the file was not written.
    bool SaveFile(const std::string &fileName, std::string &reason) const;
    // The content as the editor's result: lines each ended by CR LF.
    std::string ContentText() const;
    // Why the editor's place could not be stored when it closed last; empty
    // when it was.
    const std::string &SettingsError() const { return settingsError_; }

    std::string FFileName;

    QTextEdit *RichEdit1 = nullptr;
    QToolButton *btnOpen = nullptr;
    QToolButton *btnSave = nullptr;
    QToolButton *btnClose = nullptr;
    QWidget *MPanel2 = nullptr;
    QToolButton *btnBold = nullptr;
    QToolButton *btnItalic = nullptr;
    QToolButton *btnUnderline = nullptr;
    QToolButton *btnAlignLeft = nullptr;
    QToolButton *btnAlignRight = nullptr;
    QToolButton *btnCenter = nullptr;
    QToolButton *btnBullets = nullptr;
    QFontComboBox *cbFont = nullptr;
    QComboBox *cbColor = nullptr;
    QSpinBox *seSize = nullptr;
    QRadioButton *rbPlain = nullptr;
    QRadioButton *rbRich = nullptr;

protected:
    void done(int result) override;

private:
    void OpenClick();
    void SaveClick();
    void ApplyFormat(const QTextCharFormat &format);
    void AlignClick(int tag);
    void BulletsClick(bool on);
    // The bar shows what the selection has; its own change signals are held
    // back meanwhile.
    void SelectionChanged();
    void LoadPlacement();
    void SavePlacement();

    QButtonGroup *alignGroup_ = nullptr;
    QString caption_;
    std::string settingsError_;
};

} // namespace kestrun
