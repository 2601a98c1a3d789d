#pragma once
// The tips: nine texts shown one at a time, the last one first.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;

namespace kestrun {

inline constexpr int kTipCount = 9;
const char *TipText(int index);
// The installed sample scripts a tip names ("Example52.ftp"), as paths in
// the samples folder; those not installed are left out.
std::vector<std::string> TipSamples(int index);

class TfrmTipsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmTipsDialog(QWidget *parent = nullptr);
    int CurrentTip() const { return current_; }
    QString ShownText() const;
    void NextTip();
    QCheckBox &ShowAtStartup() const { return *cbxShow_; }
    // Where the samples the shown tip names are installed, as links.
    QLabel &SampleLinks() const { return *samples_; }
    // A click on a sample's link: the dialog closes and the script opens.
    std::function<void(const std::string &)> OnOpenSample;

private:
    void ShowTip();

    int current_ = kTipCount - 1;
    QLabel *text_;
    QLabel *samples_;
    QCheckBox *cbxShow_;
};

// At start-up only when [Startup] ShowTips allows, and then the check box
// is stored back. Nothing without a display.
// openSample opens a sample a tip links to.
void ShowTipsDialog(QWidget *parent, bool atStartup, std::function<void(const std::string &)> openSample = {});
// Whether start-up shows the tips.
bool TipsAtStartup();

} // namespace kestrun
