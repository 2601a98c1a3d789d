// A family module is loaded on the first use of one of its commands.

#include "engine/command_table.h"
#include "engine/family_module.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

struct ModuleCase
{
    const char *module;
    TCommandCode code;
    const char *expected; // a line the run logs
};

} // namespace

TEST(FamilyModule, FirstUseLoadsTheModuleOrSaysWhyNot)
{
    ::setenv("KESTRUN_MODULE_DIR", KESTRUN_SAMPLE_MODULE_DIR, 1);
    const ModuleCase cases[] = {
        {"sample", cmdBuildHtmlTags, "   ---> sample family ran"},
        // A module that is not there: the command is not available, with the reason.
        {"missing", cmdHttpGet, "   ---> Error: Command not available in this build: HTTPGET"},
    };
    for (const ModuleCase &c : cases) {
        SCOPED_TRACE(c.module);
        const TCommandHandler before = RegisterCommand(c.code, nullptr);
        RegisterLazyFamily(c.module, std::span<const TCommandCode>(&c.code, 1));
        EngineHarness f;
        const std::string keyword = Trim(CommandKeywords[c.code]);
        ScriptRun run = f.Run(Crlf({keyword + " x", keyword + " y"}));
        size_t found = 0;
        for (const auto &line : run.lines)
            if (line.rfind(c.expected, 0) == 0)
                ++found;
        EXPECT_EQ(found, 2u) << run.history; // the second line finds the loaded (or refused) module at once
        RegisterCommand(c.code, before);
    }
}

TEST(FamilyModule, ACodeWithAHandlerKeepsIt)
{
    auto own = [](TScriptKestrun &, TExecContext &) {};
    const TCommandHandler before = RegisterCommand(cmdBuildHtmlTags, +own);
    const TCommandCode code = cmdBuildHtmlTags;
    RegisterLazyFamily("sample", std::span<const TCommandCode>(&code, 1));
    EXPECT_EQ(FindCommandHandler(cmdBuildHtmlTags), +own);
    RegisterCommand(cmdBuildHtmlTags, before);
}
