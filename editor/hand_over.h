#pragma once
// `kestrun FILE` while an editor runs: the path goes to the running editor's
// message server (the port in [Applet] Port of the settings file) instead of
// starting a second editor.
#include <string>

namespace kestrun {

enum class THandOver {
    Opened,   // "+OK": the running editor has the file
    Refused,  // "-ERR ...": the running editor could not open it
    NoEditor, // nothing of ours listens there: start an editor of our own
    NoAnswer, // the path was taken but no answer came in time
};

// The path goes only to a listener of this user that takes the connection
// within `connectMs`. Once it has the path, that editor may still open it
// however late it answers, so a slow answer is waited for up to `answerMs`
// and never read as "no editor": that would open the file in two editors.
// A connection closed without an answer line, or any other answer, is
// NoEditor. `answer` holds the answer line ("-ERR ..." when refused).
inline constexpr int kHandOverAnswerMs = 30000;
THandOver HandOverToRunningEditor(const std::string &absolutePath, std::string &answer, int connectMs = 2000,
                                  int answerMs = kHandOverAnswerMs);

// The port of the running editor's message server, from [Applet] Port of
// kestrun.ini; 0 when none is written.
int RunningEditorPort();

} // namespace kestrun
