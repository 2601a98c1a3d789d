#pragma once
// A test helper library preloaded into a program the test starts.

#include <QProcessEnvironment>
#include <QString>

namespace kestrun::testing {

inline void PreloadInto(QProcessEnvironment &env, const QString &library)
{
    env.insert("LD_PRELOAD", library);
#ifdef KESTRUN_SANITIZED
    // The preloaded helper stands before the sanitizer's runtime.
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
#endif
}

} // namespace kestrun::testing
