#pragma once
// Binds a package volume to a data file or to the package appended to a
// program file.

#include <memory>
#include <string>

#include "engine/package/compound_volume.h"

namespace kestrun {

class TCVTrailerComponent
{
public:
    TCVTrailerComponent() = default;
    // Frees the volume, which writes its index when it changed.
    ~TCVTrailerComponent() = default;
    TCVTrailerComponent(const TCVTrailerComponent &) = delete;
    TCVTrailerComponent &operator=(const TCVTrailerComponent &) = delete;

    // Kept for callers that set it; nothing reads it.
    const std::string &EncryptKey() const { return encryptKey_; }
    void SetEncryptKey(const std::string &key) { encryptKey_ = key; }
    const std::string &DataFile() const { return dataFile_; }
    void SetDataFile(const std::string &path) { dataFile_ = path; }

    // The open volume, or nullptr.
    TCompoundVolume *Volume() const { return volume_.get(); }

    // Opens the package appended to programPath where it lies, read-only:
    // nothing is copied or written, so a read-only install folder and any
    // number of running instances work. True when a sound package was
    // opened; false with error empty when the program carries no package;
    // false with error set when it is damaged or cannot be read.
    bool OpenFromSelf(const std::string &programPath, std::string &error);

    // Copies the bytes appended to programPath into DataFile, whole or not
    // at all (an empty file when there are none).
    bool SaveOverlay(const std::string &programPath, std::string &error);

    // A new, empty package at DataFile. Throws EPackageError.
    void NewVolume();

    // Stores text as an entry: its lines (ended by CR LF, LF or CR) each
    // followed by CR LF. Throws EPackageError.
    void AddText(const std::string &name, const std::string &text);

private:
    std::string encryptKey_;
    std::string dataFile_;
    std::unique_ptr<TCompoundVolume> volume_;
};

} // namespace kestrun
