#pragma once
// The transfer window as a test sees it: labels, visibility, shows and
// repaints, without a widget.
#include "ftp/transfer_view.h"

#include <array>
#include <string>

namespace kestrun::test {

struct LabelBoard : TTransferView
{
    std::array<std::string, 5> labels;
    bool visible = false;
    int shows = 0;
    int repaints = 0;

    void SetLabel(TTransferLabel label, const std::string &text) override
    {
        labels[static_cast<std::size_t>(label)] = text;
    }
    std::string Label(TTransferLabel label) const override { return labels[static_cast<std::size_t>(label)]; }
    void ShowTransfer() override
    {
        visible = true;
        ++shows;
    }
    void HideTransfer() override { visible = false; }
    bool TransferVisible() const override { return visible; }
    void RepaintLabels() override { ++repaints; }
};

} // namespace kestrun::test
