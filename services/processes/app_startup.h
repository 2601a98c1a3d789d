#pragma once
// What both programs do before and while they create their application:
// standard descriptors that a caller closed are filled, Qt's notice about a
// missing runtime folder is dropped, a machine without a display draws
// offscreen, Qt's own options stay off the command line, and no exception
// that reaches the event loop ends the program.
#include <QApplication>

#include <string>

namespace kestrun {

// Call first in main(), before the application exists.
void PrepareProgramStart();

// What PrepareProgramStart found: the display the environment names when
// none it names could be reached ("DISPLAY=:99"); the program then draws
// offscreen. Empty when a display answered or none is named.
const std::string &UnreachableDisplay();

// The application of both programs. Qt sees only the program name: every
// argument belongs to the program (a script's parameters, the editor's file),
// none to Qt's -platform, -style or -session. What a slot or event handler
// throws goes to the exception sink, which shows nothing and keeps no log.
class TKestrunApplication : public QApplication
{
public:
    explicit TKestrunApplication(const char *program);
    ~TKestrunApplication() override;
    bool notify(QObject *receiver, QEvent *event) override;
};

} // namespace kestrun
