#pragma once

// The environment of a runner a module test starts: offscreen, settings in
// the test's own folder, and the dynamic loader naming every library it maps
// (LD_DEBUG=files, on standard error), so the test can tell which family
// modules and heavy libraries a run mapped. The modules come from the build
// folder, never from an outside KESTRUN_MODULE_DIR.

#include "test_paths.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QString>

inline QProcessEnvironment TracedRunnerEnvironment(const QString &folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KESTRUN_CONFIG_DIR", folder + "/config");
    env.insert("XDG_DATA_HOME", folder + "/data");
    env.insert("LD_DEBUG", "files");
    env.remove("KESTRUN_MODULE_DIR");
    return env;
}

// A sanitized runner's leak check leaves out, beside the shared list, the
// given lines: the list is written to the folder as lsan.supp.
inline bool AddLeakSuppressions(QProcessEnvironment &env, const QString &folder, const QByteArray &lines)
{
    QFile shared(QString::fromUtf8(kestrun::test_paths::LeakSuppressions()));
    QFile own(folder + "/lsan.supp");
    if (!shared.open(QIODevice::ReadOnly) || !own.open(QIODevice::WriteOnly))
        return false;
    if (own.write(shared.readAll() + lines) < 0 || !own.flush())
        return false;
    env.insert("LSAN_OPTIONS", "suppressions=" + own.fileName());
    return true;
}
