#pragma once
// The script commands of the FTP family.

namespace kestrun {

// The settings, CONNECT and DISCONNECT.
void RegisterFtpConnectionCommands();
// GET and its kin.
void RegisterDownloadCommands();
// The remote folder and file commands and the session switches.
void RegisterRemoteCommands();
// SEND and its kin, and the numbered names.
void RegisterUploadCommands();
// SENDTREE and SENDTREENEW.
void RegisterSendTreeCommands();

// GETTREE, GETTREENEW, REMOTE-TREELIST and REMOTE-DELTREE.
void RegisterRemoteTreeCommands();

// Every FTP command built so far. Safe to call more than once.
void RegisterFtpCommands();

} // namespace kestrun
