#include "engine/package/trailer_component.h"

#include "common/text.h"
#include "engine/package/compiled_program.h"
#include "engine/package/elf_program.h"
#include "engine/package/file_io.h"

namespace kestrun {

bool TCVTrailerComponent::OpenFromSelf(const std::string &programPath, std::string &error)
{
    error.clear();
    m_volume.reset();
    const auto overlay = FindOverlay(programPath, error);
    if (!overlay)
        return false; // unreadable (error set) or a plain runner: no package
    auto volume = std::make_unique<TCompoundVolume>(programPath, true, overlay->start);
    if (!volume->IsValid()) {
        error = volume->ErrorText();
        return false;
    }
    m_volume = std::move(volume);
    return true;
}

bool TCVTrailerComponent::SaveOverlay(const std::string &programPath, std::string &error)
{
    std::string overlay;
    if (!ExtractOverlay(programPath, overlay, error) && !error.empty())
        return false;
    return WriteFileWithModeAtomically(m_dataFile, overlay, 0600, error);
}

void TCVTrailerComponent::NewVolume()
{
    m_volume.reset();
    auto volume = std::make_unique<TCompoundVolume>(m_dataFile, false);
    volume->ClearVolume();
    volume->FlushVolume();
    m_volume = std::move(volume);
}

void TCVTrailerComponent::AddText(const std::string &name, const std::string &text)
{
    if (!m_volume)
        throw EPackageError("No package is open");
    m_volume->AddFile(name, JoinTextLines(SplitTextLines(text)), 0);
}

} // namespace kestrun
