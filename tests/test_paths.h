#pragma once
// Where a test program's fixtures and the programs it starts lie. The paths
// are compiled into one small file per test program, so every other test
// file compiles the same in any checkout and can share a batch.
#include <string>

namespace kestrun::test_paths {

// The data/ folder beside the test program's sources.
const char *TestData();
// A file or folder in it: Data("/crypt/").
inline std::string Data(const char *relative) { return std::string(TestData()) + relative; }

const char *RunnerPath();       // vorrix
const char *EditorPath();       // kestrun
const char *PrintArgsPath();    // reports the arguments and descriptors it got
const char *MakeCompiledPath(); // writes a compiled program
const char *PeersFolder();      // tests/peers: the servers' scripts
const char *LeakSuppressions(); // tests/lsan.supp: what a sanitized program may leak that is not ours

} // namespace kestrun::test_paths
