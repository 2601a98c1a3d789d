// Families that load as modules of their own, mixed in one run of the real
// runner: a command of one family, then one of another, then the first
// again. Each family keeps its per-run state beside the others', and a
// family that took another's state for its own wrote into it and crashed
// the runner (a zip list written over the database's state).

#include "family_runs.h"
#include "services/automation/private_bus.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <optional>

namespace kestrun::families {
namespace {

using kestrun::testing::TPrivateBus;

std::string NetPeerMissing(const std::string &key) { return peers::PeerPortMissing("net-peers.env", key); }

// The text every pair run writes and zips.
constexpr const char *kZipInput = "packed twice";

// ---------------------------------------------------------------------------
// The two scripts: a zip command behind a database or an HTTP command.

TEST(FamilyMix, ZipAfterDatabaseOrHttpKeepsItsOwnList)
{
    QTemporaryDir dir;
    const std::string base = dir.path().toStdString();
    const struct
    {
        const char *name;
        std::string first; // the other family's line
    } cases[] = {
        {"database", "DBDECLARE d \"Database=" + base + "/database/x.db\""},
        // Refused at once: the HTTP family's state is made all the same.
        {"http", "HTTPGET http://127.0.0.1:1/nothing " + base + "/http/nothing.html"},
    };
    std::vector<TRunSpec> specs;
    for (const auto &c : cases) {
        const std::string folder = base + "/" + c.name;
        QDir().mkpath(QString::fromStdString(folder));
        WriteText(folder + "/in.txt", kZipInput);
        specs.push_back({"mix",
                         folder,
                         Crlf({c.first, "PREPAREZIP " + folder + "/x.zip", "ADDTOZIP in.txt", "ZIP", "UNZIP out",
                               "LOG \"zipped as %%ZIPFILENAME%%\""}),
                         {},
                         {}});
    }
    const std::vector<TRunOutcome> outcomes = RunAll(specs, 2, 60000);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const TRunOutcome &o = outcomes[i];
        EXPECT_TRUE(o.EndedWell()) << o.Ending() << "\n" << o.stdErr << o.history;
        EXPECT_TRUE(o.HasLine("   ---> 1 successfully zipped.")) << o.history;
        EXPECT_TRUE(o.HasLine("Un-Zipping complete - 1 files.")) << o.history;
        EXPECT_TRUE(o.HasLine("zipped as " + specs[i].folder + "/x.zip")) << o.history;
        EXPECT_EQ(ReadText(specs[i].folder + "/out/in.txt"), kZipInput);
    }
}

// ---------------------------------------------------------------------------
// Every ordered pair of module families.

struct TPairContext
{
    std::string folder;
};

struct TFamily
{
    const char *name;
    // Why it cannot run here; empty when it can.
    std::function<std::string()> missing;
    // The family's lines for its n-th turn (1 or 2) in a run.
    std::function<std::vector<std::string>(const TPairContext &, int n)> lines;
    // History lines its n-th turn leaves.
    std::function<std::vector<std::string>(const TPairContext &, int n)> expected;
    // Answers its n-th turn takes from the answers file.
    std::function<std::string(int n)> answers;
    // The runner of a sanitizer build cannot load it.
    bool outsideSanitizers = false;
};

std::string N(int n) { return std::to_string(n); }

// The automation family's private bus, started by the test that runs the
// table; the reason it could not start otherwise.
const TPrivateBus *g_bus = nullptr;
std::string g_busMissing = "no private bus started";

std::vector<TFamily> ModuleFamilies()
{
    auto none = [](int) { return std::string(); };
    return {
        {"http", [] { return NetPeerMissing("HTTP_NGINX_PORT"); },
         [](const TPairContext &c, int n) -> std::vector<std::string> {
             return {"HTTPGET http://127.0.0.1:" + NetPeer("HTTP_NGINX_PORT") + "/index.html " + c.folder + "/http" +
                     N(n) + ".html"};
         },
         [](const TPairContext &c, int n) -> std::vector<std::string> {
             return {"   ---> HTTP File retrieved and saved in: " + c.folder + "/http" + N(n) + ".html"};
         },
         none},
        {"mail", [] { return NetPeerMissing("SMTP_PLAIN_PORT"); },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"LET EmailServer=127.0.0.1",         "LET EmailPort=" + NetPeer("SMTP_PLAIN_PORT"),
                     "LET EmailSender=pairs@sender.test", "LET EmailSubject=pair" + N(n),
                     "ADDRECIPIENT ok@example.org",       "SENDEMAIL"};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"   ---> Email with subject \"pair" + N(n) + " sent... !"};
         },
         none},
        {"zip", [] { return std::string(); },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"PREPAREZIP zip" + N(n) + ".zip", "ADDTOZIP in.txt", "ZIP", "UNZIP unzip" + N(n),
                     "LOG \"zip" + N(n) + " %%ZIPFILENAME%%\""};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"   ---> 1 successfully zipped.", "Un-Zipping complete - 1 files.",
                     "zip" + N(n) + " zip" + N(n) + ".zip"};
         },
         none},
        {"database", [] { return std::string(); },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"DBDECLARE db" + N(n) + " \"Database=pair.db\"", "DBRESULT r" + N(n) + " db" + N(n),
                     "DBOPEN r" + N(n) + " \"SELECT " + N(n) + "0 AS v\"",
                     "LOG \"db" + N(n) + " %%r" + N(n) + ".v%%\""};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"   ---> DB Opened: r" + N(n) + " -> 1 records returned.", "db" + N(n) + " " + N(n) + "0"};
         },
         none},
        {"automation", [] { return g_bus ? std::string() : g_busMissing; },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"AXCREATE calc" + N(n) + " org.kestrun.TestCalc",
                     "LET s" + N(n) + " = calc" + N(n) + ".Add " + N(n) + " 40",
                     "LOG \"ax" + N(n) + " %%s" + N(n) + "%%\""};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> { return {"ax" + N(n) + " 4" + N(n)}; }, none},
        {"forms", [] { return std::string(); },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"OPENFORM \"<form method=post><input name=city" + N(n) + "><input type=submit></form>\"",
                     "LOG \"form" + N(n) + " %%city" + N(n) + "%%\""};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> { return {"form" + N(n) + " Oslo" + N(n)}; },
         [](int n) { return "FORM set city" + N(n) + " Oslo" + N(n) + "\nFORM submit\n"; }, true},
        // Without dial-up networking on the machine HANGUP does nothing but
        // load the module.
        {"dialup", [] { return std::string(); },
         [](const TPairContext &, int n) -> std::vector<std::string> {
             return {"HANGUP", "LOG \"dialup" + N(n) + " done\""};
         },
         [](const TPairContext &, int n) -> std::vector<std::string> { return {"dialup" + N(n) + " done"}; }, none},
    };
}

// One test per first family, so that ctest spreads the table over its jobs
// and each part stays short; together they hold every ordered pair.
class PairsStartingWith : public ::testing::TestWithParam<std::string>
{ };

TEST_P(PairsStartingWith, ThenEveryOtherFamilyThenItAgain)
{
    TPrivateBus bus;
    g_busMissing.clear();
    g_bus = bus.Start(g_busMissing) ? &bus : nullptr;
    const std::vector<TFamily> families = ModuleFamilies();
    const TFamily *first = nullptr;
    std::vector<const TFamily *> usable;
    std::string leftOut;
    for (const TFamily &f : families) {
        // The browser engine is not built with the sanitizers: a sanitized
        // runner aborts inside it, so the form family's pairs run in the
        // Release pass only (as the form tests do).
        if (f.outsideSanitizers && SanitizedBuild()) {
            if (f.name == GetParam()) {
                g_bus = nullptr;
                GTEST_SKIP() << f.name
                             << " runs in the Release pass only: the browser engine is not built with "
                                "the sanitizers";
            }
            continue;
        }
        const std::string why = f.missing();
        if (f.name == GetParam()) {
            if (!why.empty()) {
                g_bus = nullptr;
                GTEST_SKIP() << f.name << " cannot run here: " << why;
            }
            first = &f;
        } else if (why.empty()) {
            usable.push_back(&f);
        } else {
            leftOut += std::string(leftOut.empty() ? "" : "; ") + f.name + ": " + why;
        }
    }
    ASSERT_NE(first, nullptr) << "no family " << GetParam();

    QTemporaryDir dir;
    struct TPair
    {
        const TFamily *a, *b;
        TPairContext context;
    };
    std::vector<TPair> pairs;
    std::vector<TRunSpec> specs;
    for (const TFamily *a : {first})
        for (const TFamily *b : usable) {
            const std::string name = std::string(a->name) + "_" + b->name;
            TPair pair{a, b, {dir.path().toStdString() + "/" + name}};
            QDir().mkpath(QString::fromStdString(pair.context.folder));
            WriteText(pair.context.folder + "/in.txt", kZipInput);
            // The first family twice (1 and 2), the second once between.
            std::vector<std::string> lines = {"NODIALOGS"};
            std::string answers;
            const std::pair<const TFamily *, int> turns[] = {{a, 1}, {b, 1}, {a, 2}};
            for (const auto &[family, n] : turns) {
                for (const std::string &line : family->lines(pair.context, n))
                    lines.push_back(line);
                answers += family->answers(n);
            }
            TRunSpec spec{"pair_" + name, pair.context.folder, Crlf(lines), answers, {}};
            if (g_bus)
                spec.env["DBUS_SESSION_BUS_ADDRESS"] = g_bus->Address().toStdString();
            specs.push_back(std::move(spec));
            pairs.push_back(std::move(pair));
        }

    QElapsedTimer clock;
    clock.start();
    // Two runners at a time: ctest runs the other parts of the table beside
    // this one, and the CI machine has two cores.
    const std::vector<TRunOutcome> outcomes = RunAll(specs, 2, 90000);
    const qint64 elapsed = clock.elapsed();
    std::cout << "[ pairs    ] " << pairs.size() << " pair runs from " << first->name << " in " << elapsed << " ms\n";

    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const TPair &p = pairs[i];
        const TRunOutcome &o = outcomes[i];
        SCOPED_TRACE(std::string(p.a->name) + " then " + p.b->name + " then " + p.a->name);
        EXPECT_TRUE(o.EndedWell()) << o.Ending() << "\n" << o.stdErr << o.history;
        EXPECT_EQ(o.CountContaining(": End script pair_"), 1u) << o.history;
        EXPECT_EQ(o.CountContaining("---> Error"), 0u) << o.history;
        const std::pair<const TFamily *, int> turns[] = {{p.a, 1}, {p.b, 1}, {p.a, 2}};
        for (const auto &[family, n] : turns)
            for (const std::string &line : family->expected(p.context, n))
                EXPECT_TRUE(o.HasLine(line)) << family->name << " turn " << n << " left no line \"" << line << "\"\n"
                                             << o.history;
        // What the zip turns unpacked is what they packed.
        const int zipTurns = p.a->name == std::string("zip") ? 2 : p.b->name == std::string("zip") ? 1 : 0;
        for (int n = 1; n <= zipTurns; ++n)
            EXPECT_EQ(ReadText(p.context.folder + "/unzip" + N(n) + "/in.txt"), kZipInput) << "unzip" << n;
    }
    g_bus = nullptr;
    if (!leftOut.empty())
        GTEST_SKIP() << "pairs with these families left out: " << leftOut;
}

std::vector<std::string> FamilyNames()
{
    std::vector<std::string> names;
    for (const TFamily &f : ModuleFamilies())
        names.push_back(f.name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(ModuleFamilies, PairsStartingWith, ::testing::ValuesIn(FamilyNames()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

} // namespace
} // namespace kestrun::families
