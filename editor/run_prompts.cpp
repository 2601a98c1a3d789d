#include "editor/run_prompts.h"

#include "services/dialogs/input_text.h"

#include <QGuiApplication>

#include <cstdio>

namespace kestrun {

namespace {

bool nobodyToShow(const char *what)
{
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        return false;
    std::fprintf(stderr, "kestrun: no display to show %s, taken as cancelled\n", what);
    return true;
}

} // namespace

TCompileOptions TWidgetRunPrompts::AskCompileOptions()
{
    if (nobodyToShow("the compilation options"))
        return {};
    return ShowCompileOptions(parent_);
}

TParameterAnswer TWidgetRunPrompts::AskParameters(const std::string &section, const std::string &defaultText,
                                                  const std::string &prompt)
{
    if (nobodyToShow("the parameters"))
        return {defaultText, true};
    const TInputTextResult result = InputText(section, defaultText, prompt, TInputVariant::Editor);
    return {result.Text, result.Cancelled};
}

void TWidgetRunPrompts::OpenWithShell(const std::string &path) { open_(path); }

} // namespace kestrun
