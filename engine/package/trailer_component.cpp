#include "engine/package/trailer_component.h"

#include <fcntl.h>
#include <unistd.h>

#include "common/text.h"
#include "engine/package/compiled_program.h"
#include "engine/package/elf_program.h"
#include "engine/package/file_io.h"

namespace kestrun {

bool TCVTrailerComponent::OpenFromSelf(const std::string &programPath, std::string &error)
{
    error.clear();
    m_volume.reset();
    UniqueFd fd(::open(programPath.c_str(), O_RDONLY | O_CLOEXEC));
    std::uint64_t size = 0;
    if (!fd.valid() || !FileSizeOf(fd.get(), size)) {
        error = SystemErrorText("Cannot open", programPath);
        return false;
    }
    const auto end = ElfProgramEnd(fd.get(), size, error);
    if (!end)
        return false;
    if (*end >= size)
        return false; // a plain runner: no package
    auto volume = std::make_unique<TCompoundVolume>(programPath, true, *end);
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
    return WriteFileAtomically(m_dataFile, overlay, 0600, error);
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
