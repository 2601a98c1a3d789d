#include "engine/package/trailer_component.h"

#include "common/text.h"
#include "engine/package/compiled_program.h"
#include "engine/package/elf_program.h"
#include "engine/package/file_io.h"

namespace kestrun {

bool TCVTrailerComponent::OpenFromSelf(const std::string &programPath, std::string &error)
{
    error.clear();
    volume_.reset();
    const auto overlay = FindOverlay(programPath, error);
    if (!overlay)
        return false; // unreadable (error set) or a plain runner: no package
    auto volume = std::make_unique<TCompoundVolume>(programPath, true, overlay->start);
    if (!volume->IsValid()) {
        error = volume->ErrorText();
        return false;
    }
    volume_ = std::move(volume);
    return true;
}

bool TCVTrailerComponent::SaveOverlay(const std::string &programPath, std::string &error)
{
    std::string overlay;
    if (!ExtractOverlay(programPath, overlay, error) && !error.empty())
        return false;
    return WriteFileWithModeAtomically(dataFile_, overlay, 0600, error);
}

void TCVTrailerComponent::NewVolume()
{
    volume_.reset();
    auto volume = std::make_unique<TCompoundVolume>(dataFile_, false);
    volume->ClearVolume();
    volume->FlushVolume();
    volume_ = std::move(volume);
}

void TCVTrailerComponent::AddText(const std::string &name, const std::string &text)
{
    if (!volume_)
        throw EPackageError("No package is open");
    volume_->AddFile(name, JoinTextLines(SplitTextLines(text)), 0);
}

} // namespace kestrun
