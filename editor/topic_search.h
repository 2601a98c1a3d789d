#pragma once
// The topic search: the script files of a folder that hold any of the
// keywords, with a preview of the one selected in the pages' colours and fonts.
#include <QDialog>
#include <QStringList>

#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTreeWidget;
class QPushButton;
class QsciScintilla;

namespace kestrun {

// The names (without folder) of the regular files of `folder` matching
// `mask` whose text holds any blank-separated word of `keywords` (letter case
// ignored). Folders, and files that cannot be read, are passed over.
QStringList SearchFolderForTopics(const QString &folder, const QString &mask, const QString &keywords);

// share/kestrun/samples beside the program (the installed layout), else
// under each folder of $XDG_DATA_DIRS; '' when there is none.
std::string SamplesFolder();

class TfrmTopicSearcher : public QDialog
{
    Q_OBJECT

public:
    TfrmTopicSearcher(const QString &title, QString folder, QString mask, QWidget *parent = nullptr);

    QLineEdit &Keywords() const { return *edtKeywords_; }
    QPushButton &FindButton() const { return *btnFind_; }
    QPushButton &OpenButton() const { return *btnOpen_; }
    QTreeWidget &FoundFiles() const { return *lvFoundFiles_; }
    QLabel &FilesFound() const { return *lblFilesFound_; }
    QsciScintilla &Preview() const { return *seEditor_; }
    void Search();
    // The selected names joined by ";".
    QString Selection() const;

private:
    void SelectionChanged();

    QString folder_;
    QString mask_;
    QLineEdit *edtKeywords_;
    QPushButton *btnFind_;
    QLabel *lblFilesFound_;
    QTreeWidget *lvFoundFiles_;
    QsciScintilla *seEditor_;
    QPushButton *btnOpen_;
};

// The chosen names joined by ";", '' when cancelled or none chosen (and
// without a display).
QString SearchTopics(QWidget *parent, const QString &title, const QString &folder, const QString &mask);

} // namespace kestrun
