#include "editor/tips_dialog.h"

#include "common/inifile.h"
#include "editor/editor_prompts.h"
#include "editor/editor_settings.h"
#include "editor/topic_search.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrun {

namespace {

const char *const kTips[kTipCount] = {
    "Kestrun is able to generate EXE programs from your script. Just open the script you need to compile and select "
    "'Compile to EXE' from the 'Script' menu.",
    "Kestrun remembers where you were working the last time. When you open Kestrun it will locate the folder where "
    "you were last browsing.",
    "To \"run\" a script, just select \"Script|Execute\" or click the [Execute button].",
    "Kestrun scripts are able work with the HTTP protocol as well as with FTP. For more info see Example52.ftp.",
    "Kestrun scripts allow you to send Emails using the SMTP protocol. For more info on sending Email see "
    "Example21.ftp.",
    "Kestrun scripts are able to access Databases. Kestrun uses Microsoft's, ADO as the access mechanism. For more "
    "info on accessing databases see Example88.ftp.",
    "Kestrun scripts are able to access INI files and Registry entries alike. For information on INI files see "
    "Example88.ftp.",
    "Kestrun scripts can read and write to text files. This is well documented in Example24.ftp and Example25.ftp.",
    "Kestrun offers specific functiality for the calculation of Dates. Please see Example19.ftp.",
};

} // namespace

const char *TipText(int index) { return index >= 0 && index < kTipCount ? kTips[index] : ""; }

std::vector<std::string> TipSamples(int index)
{
    std::vector<std::string> paths;
    const std::string folder = SamplesFolder();
    if (folder.empty())
        return paths;
    static const QRegularExpression sampleName(QStringLiteral("Example[0-9]+\\.ftp"));
    auto matches = sampleName.globalMatch(QString::fromLatin1(TipText(index)));
    while (matches.hasNext()) {
        const std::string path = folder + "/" + matches.next().captured().toStdString();
        if (QFileInfo::exists(QString::fromStdString(path)))
            paths.push_back(path);
    }
    return paths;
}

TfrmTipsDialog::TfrmTipsDialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("frmTipsDialog"));
    setWindowTitle(QStringLiteral("Tips"));
    auto *layout = new QVBoxLayout(this);
    text_ = new QLabel(this);
    text_->setObjectName(QStringLiteral("lblTip"));
    text_->setWordWrap(true);
    text_->setMinimumSize(360, 90);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(text_, 1);
    samples_ = new QLabel(this);
    samples_->setObjectName(QStringLiteral("lblSamples"));
    samples_->setWordWrap(true);
    samples_->setTextFormat(Qt::RichText);
    layout->addWidget(samples_);
    connect(samples_, &QLabel::linkActivated, this, [this](const QString &link) {
        const std::string path = QUrl(link).toLocalFile().toStdString();
        accept();
        if (OnOpenSample)
            OnOpenSample(path);
    });
    cbxShow_ = new QCheckBox(QStringLiteral("Always show tips on startup."), this);
    cbxShow_->setObjectName(QStringLiteral("cbxShow"));
    cbxShow_->setChecked(true);
    layout->addWidget(cbxShow_);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *next = new QPushButton(QStringLiteral("Next Tip"), this);
    next->setObjectName(QStringLiteral("btnNextTip"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    buttons->addWidget(next);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(next, &QPushButton::clicked, this, &TfrmTipsDialog::NextTip);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    ShowTip();
}

void TfrmTipsDialog::ShowTip()
{
    text_->setText(QString::fromLatin1(kTips[current_]));
    QStringList links;
    for (const std::string &path : TipSamples(current_)) {
        const QString file = QString::fromStdString(path);
        links.append(QStringLiteral("<a href=\"%1\">%2</a>")
                         .arg(QUrl::fromLocalFile(file).toString().toHtmlEscaped(), file.toHtmlEscaped()));
    }
    samples_->setText(links.join(QStringLiteral("<br>")));
    samples_->setVisible(!links.isEmpty());
}

QString TfrmTipsDialog::ShownText() const { return text_->text(); }

void TfrmTipsDialog::NextTip()
{
    current_ = (current_ + 1) % kTipCount;
    ShowTip();
}

bool TipsAtStartup()
{
    const TIniFile ini(EditorIniFileName());
    return ini.ReadBool("Startup", "ShowTips", true);
}

void ShowTipsDialog(QWidget *parent, bool atStartup, std::function<void(const std::string &)> openSample)
{
    if (atStartup && !TipsAtStartup())
        return;
    if (!DisplayAvailable())
        return;
    TfrmTipsDialog dialog(parent);
    std::string chosen;
    dialog.OnOpenSample = [&chosen](const std::string &path) { chosen = path; };
    dialog.exec();
    if (!chosen.empty() && openSample)
        openSample(chosen);
    if (!atStartup)
        return;
    try {
        TIniFile ini(EditorIniFileName());
        ini.WriteBool("Startup", "ShowTips", dialog.ShowAtStartup().isChecked());
    } catch (const IniFileError &) { }
}

} // namespace kestrun
