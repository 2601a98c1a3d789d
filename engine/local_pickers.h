#pragma once
// The settings the engine's two local pickers keep from one use to the next,
// as the dialogs' own properties did: LOCAL-FOLDERDIALOG's title and
// buttons, LOCAL-FILEDIALOG's title, filter and folder. REMOTE-FILEDIALOG
// titles the local file picker too, so the settings belong to the engine,
// which both families reach.

#include <string>

namespace kestrun {

class TScriptKestrun;

struct TFolderRequest
{
    std::string Title;     // empty: the dialog's own title
    bool ReadOnly = false; // no creating or deleting folders ("no-buttons")
};

struct TFileRequest
{
    std::string Title;  // empty: the dialog's own title
    std::string Filter; // "description|pattern|..." as DLGFILTER writes it
    std::string Folder; // initial folder; empty: the dialog's own
};

struct TLocalPickers
{
    TFolderRequest Folder;
    TFileRequest File;
};

// The engine's pickers, made on first use; they live as long as the engine.
TLocalPickers &LocalPickers(TScriptKestrun &engine);

} // namespace kestrun
