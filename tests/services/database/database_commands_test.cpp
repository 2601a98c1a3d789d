// The database commands against SQLite ODBC and PostgreSQL: positions,
// field kinds, logins, failures and what the history shows.

#include "database_fixture.h"

#include "engine/variable_store.h"

#include <gtest/gtest.h>

using namespace kestrun;
using namespace kestrun::testing;

namespace {

class DatabaseDrivers : public ::testing::TestWithParam<TDriver>
{
protected:
    void SetUp() override
    {
        connection = f.Connection(GetParam());
        if (connection.empty())
            GTEST_SKIP() << "no PostgreSQL peer (tests/peers/start.sh)";
    }
    // A script that declares "db" and the result "r" before its own lines.
    ScriptRun Run(std::initializer_list<std::string> lines)
    {
        std::string text = Crlf({"DBDECLARE db \"" + connection + "\"", "DBRESULT r db"});
        for (const std::string &line : lines)
            text += line + "\r\n";
        return f.Run(text);
    }
    // A temporary table on PostgreSQL (one per session), a file's table on SQLite.
    std::string Create(const std::string &columns)
    {
        return std::string("DBEXECUTE r \"CREATE ") + (GetParam().Postgres ? "TEMP " : "") + "TABLE t (" + columns +
            ")\"";
    }

    DatabaseFixture f;
    std::string connection;
};

struct Step
{
    const char *line;     // a move, or "" for the state after DBOPEN
    const char *expected; // "RecordCount BOF EOF id name"
};

TEST_P(DatabaseDrivers, PositionsAfterEachMove)
{
    const std::string show = "LOG out:%%r.BOF%%_%%r.EOF%%_%%r.id%%_%%r.Fields.0.Value%%_%%r.Fields.2%%";
    const Step steps[] = {
        {"", "True_False_1_1_name"},
        {"DBNEXT r", "False_False_2_2_name"},
        {"DBNEXT r", "False_False_3_3_name"},
        // Past the last row: EOF, and the last row's values stay.
        {"DBNEXT r", "False_True_3_3_name"},
        {"DBPREV r", "False_False_2_2_name"},
        {"DBFIRST r", "True_False_1_1_name"},
        // Trying to leave the first row: BOF, still on it.
        {"DBPREV r", "True_False_1_1_name"},
        {"DBNEXT r", "False_False_2_2_name"},
        // The last row is exposed, not hidden behind EOF.
        {"DBLAST r", "False_False_3_3_name"},
        {"DBPREV r", "False_False_2_2_name"},
    };
    std::vector<std::string> lines = {Create("id integer, name varchar(20)"),
                                      "DBEXECUTE r \"INSERT INTO t VALUES (1, 'one'), (2, 'two'), (3, 'three')\"",
                                      "DBOPEN r \"SELECT id, name FROM t ORDER BY id\"", "LOG out:%%r.RecordCount%%"};
    for (const Step &s : steps) {
        if (*s.line)
            lines.push_back(s.line);
        lines.push_back(show);
    }
    std::string text = Crlf({"DBDECLARE db \"" + connection + "\"", "DBRESULT r db"});
    for (const auto &l : lines)
        text += l + "\r\n";
    const ScriptRun run = f.Run(text);
    const auto out = Outputs(run);
    ASSERT_EQ(out.size(), std::size(steps) + 1) << run.history;
    EXPECT_EQ(out[0], "3");
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(out[i + 1], steps[i].expected) << "after " << (*steps[i].line ? steps[i].line : "DBOPEN");
    EXPECT_TRUE(HasLine(run, "   ---> DB Opened: r -> 3 records returned.")) << run.history;
    EXPECT_EQ(f.Var("r.name")->GetAsText(), "two");
    EXPECT_EQ(f.Var("r.Fields.1")->GetAsText(), "id");
    EXPECT_EQ(f.Var("r.Fields.2.FieldName")->GetAsText(), "name");
}

TEST_P(DatabaseDrivers, NoRowsSetsBothEndsAndOnlyTheNames)
{
    const ScriptRun run = Run({Create("id integer, label varchar(20)"), "DBOPEN r \"SELECT id, label FROM t\"",
                               "LOG out:%%r.RecordCount%%_%%r.BOF%%_%%r.EOF%%_%%r.FieldCount%%_%%r.Fields.2%%",
                               "DBNEXT r", "DBPREV r", "DBLAST r", "LOG out:%%r.BOF%%_%%r.EOF%%"});
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0_True_True_2_label", "True_True"})) << run.history;
    EXPECT_EQ(f.Var("r.label"), nullptr);
    EXPECT_EQ(f.Var("r.Fields.0.Value"), nullptr);
}

struct Kind
{
    const char *column;
    uint8_t type;
    const char *text; // as the variable reads
};

TEST_P(DatabaseDrivers, FieldKinds)
{
    const bool pg = GetParam().Postgres;
    const Kind kinds[] = {
        {"i", vtInteger, "-42"},
        {"big", vtInteger, "9007199254740993"},
        // Exact text where the database keeps numeric values exactly; SQLite
        // keeps them as floating point and says so.
        {"amount", pg ? vtText : vtFloat, pg ? "12345678901234.5678" : "1234.5"},
        {"ratio", vtFloat, "0.5"},
        {"note", vtText, "a t\xc3\xabxt"},
        {"day", vtDate, "3/4/2024"},
        {"clock", vtTime, "13:14:15"},
        {"stamp", vtDateTime, "3/4/2024 13:14:15"},
        {"missing", vtText, ""},
    };
    const ScriptRun run = Run(
        {Create("i integer, big bigint, amount numeric(18,4), ratio double precision, note " +
                std::string(pg ? "text" : "varchar(20)") + ", day date, clock time, stamp timestamp, missing integer"),
         "DBEXECUTE r \"INSERT INTO t VALUES (-42, 9007199254740993, " +
             std::string(pg ? "12345678901234.5678" : "1234.5") +
             ", 0.5, 'a t\xc3\xabxt', "
             "'2024-03-04', '13:14:15', '2024-03-04 13:14:15', NULL)\"",
         "DBOPEN r \"SELECT * FROM t\"", "LOG out:%%r.i%%+1=%%r.i%%"});
    for (const Kind &k : kinds) {
        SCOPED_TRACE(k.column);
        TVariable *v = f.Var(std::string("r.") + k.column);
        ASSERT_NE(v, nullptr) << run.history;
        EXPECT_EQ(v->VarType, k.type);
        EXPECT_EQ(v->GetAsText(), k.text);
    }
    EXPECT_EQ(f.Var("r.Fields.2.Value")->GetAsText(), f.Var("r.amount")->GetAsText());
    // Integers reach the evaluator too.
    EXPECT_EQ(f.engine.EvaluateExpression("R.I+1"), -41);
}

struct NumberCase
{
    const char *name;
    const char *sqlite;   // a column and value for SQLite's table, or nullptr
    const char *postgres; // a SELECT expression for PostgreSQL, or nullptr
    const char *expected; // as a reference, a LET copy and the positional name expand
};

// Every integer keeps all its digits, whatever width the driver reports for
// its column; a number that is no finite number keeps its text; money gives
// its amount.
TEST_P(DatabaseDrivers, NumbersKeepTheirDigits)
{
    const bool pg = GetParam().Postgres;
    const NumberCase cases[] = {
        {"small integer", "integer|-42", "-42", "-42"},
        {"beyond 32 bits", "integer|12345678901", "12345678901::bigint", "12345678901"},
        {"beyond a double", "integer|9007199254740993", "9007199254740993::bigint", "9007199254740993"},
        {"negative beyond a double", "integer|-9007199254740993", "-9007199254740993::bigint", "-9007199254740993"},
        {"largest", "integer|9223372036854775807", "9223372036854775807::bigint", "9223372036854775807"},
        {"sixteen digits", "bigint|1234567890123456", "1234567890123456::bigint", "1234567890123456"},
        {"money", nullptr, "12.5::money", "12.5"},
        {"infinity", nullptr, "'Infinity'::float8", "Infinity"},
        {"minus infinity", nullptr, "'-Infinity'::float8", "-Infinity"},
        {"not a number", nullptr, "'NaN'::float8", "NaN"},
        {"fraction", "double precision|0.5", "0.5::float8", "0.5"},
    };
    for (const NumberCase &c : cases) {
        const char *source = pg ? c.postgres : c.sqlite;
        if (!source)
            continue;
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        if (pg) {
            lines.push_back(std::string("DBOPEN r \"SELECT ") + source + " AS v\"");
        } else {
            const std::string spec = source;
            const std::string column = spec.substr(0, spec.find('|')), value = spec.substr(spec.find('|') + 1);
            lines = {"DBEXECUTE r \"DROP TABLE IF EXISTS t\"", Create("v " + column),
                     "DBEXECUTE r \"INSERT INTO t VALUES (" + value + ")\"", "DBOPEN r \"SELECT v FROM t\""};
        }
        for (const char *line : {"LOG out:%%r.v%%", "LET x = r.v", "LOG out:%%x%%", "LOG out:%%r.Fields.0.Value%%"})
            lines.push_back(line);
        std::string text = Crlf({"DBDECLARE db \"" + connection + "\"", "DBRESULT r db"});
        for (const auto &l : lines)
            text += l + "\r\n";
        const ScriptRun run = f.Run(text);
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{c.expected, c.expected, c.expected})) << run.history;
    }
    // The plain SELECT of an integer that SQLite's driver reports as 32 bits wide.
    if (!pg) {
        const ScriptRun run = Run({"DBOPEN r \"SELECT 1234567890123456 AS v\"", "LOG out:%%r.v%%"});
        EXPECT_EQ(Outputs(run), std::vector<std::string>{"1234567890123456"}) << run.history;
    }
}

TEST_P(DatabaseDrivers, AFailingStatementIsAnErrorLineAndTheRunGoesOn)
{
    const ScriptRun run =
        Run({"DBEXECUTE r \"INSERT INTO nowhere VALUES (1)\"", "IF success", "LOG out:wrong", "ENDIF",
             "DBOPEN r \"SELECT nothing FROM nowhere\"", "IF success", "LOG out:wrong", "ENDIF", "LOG out:went_on"});
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"went_on"}) << run.history;
    EXPECT_EQ(CountContaining(run, "   ---> Error Executing SQL: "), 1u) << run.history;
    EXPECT_EQ(CountContaining(run, "   ---> Error Opening SQL: "), 1u) << run.history;
}

INSTANTIATE_TEST_SUITE_P(Drivers, DatabaseDrivers, ::testing::ValuesIn(kDrivers),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(DatabaseCommands, UndefinedNamesAndTheTwentySecondDeclaration)
{
    DatabaseFixture f;
    std::string text;
    for (int i = 1; i <= 22; ++i)
        text += "DBDECLARE d" + std::to_string(i) + " \"Database=d" + std::to_string(i) + ".db\"\r\n";
    text +=
        Crlf({"IF success", "LOG out:22_declared", "ENDIF", "DBCONNECT d21", "IF success", "LOG out:21_connects",
              "ENDIF", "DBCONNECT d22", "DBCLOSE nowhere", "DBRESULT r nowhere", "DBOPEN r \"SELECT 1\"", "DBNEXT r"});
    const ScriptRun run = f.Run(text);
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"21_connects"}) << run.history;
    for (const char *line : {"   ---> Error: Database d22 not declared: at most 21 databases can be declared.",
                             "   ---> Database d22 not defined.", "   ---> Database nowhere not defined.",
                             "   ---> DBResult r not defined."})
        EXPECT_TRUE(HasLine(run, line)) << line << "\n" << run.history;
    EXPECT_EQ(CountContaining(run, "   ---> DBResult r not defined."), 2u);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(f.Work("d22.db"))));
}

TEST(DatabaseCommands, ReDeclaringReplacesTheStringAndClosesTheConnection)
{
    DatabaseFixture f;
    const ScriptRun run = f.Run(
        Crlf({"DBDECLARE db \"Database=first.db\"", "DBRESULT r db", "DBEXECUTE r \"CREATE TABLE t (id integer)\"",
              "DBEXECUTE r \"INSERT INTO t VALUES (1)\"", "DBOPEN r \"SELECT COUNT(*) AS n FROM t\"", "LOG out:%%r.n%%",
              "DBDECLARE db \"Database=second.db\"", "DBOPEN r \"SELECT COUNT(*) AS n FROM t\"",
              "DBEXECUTE r \"CREATE TABLE t (id integer)\"", "DBOPEN r \"SELECT COUNT(*) AS n FROM t\"",
              "LOG out:%%r.n%%"}));
    EXPECT_EQ(Outputs(run), (std::vector<std::string>{"1", "0"})) << run.history;
    EXPECT_EQ(CountContaining(run, "   ---> Error Opening SQL: "), 1u) << run.history;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(f.Work("second.db"))));
}

// A driver reads a file name only up to a NUL byte: a string whose file
// name holds one is refused with an error line, the file the part before it
// names is left alone, and the run goes on.
TEST(DatabaseCommands, FileNamesHoldingANulAreRefused)
{
    for (const char *driver : {"", "DRIVER={SQLite3};"}) {
        DatabaseFixture f;
        WriteFile(f.Work("keep.db"), "");
        const std::string declared =
            driver + std::string("Database=") + f.Work("keep.db") + std::string(1, '\0') + ".x";
        const ScriptRun run = f.Run(Crlf({f.LoadValue("v", declared), "DBDECLARE db \"%%v%%\"", "DBRESULT r db",
                                          "DBEXECUTE r \"CREATE TABLE t (id integer)\""}) +
                                    f.OutcomeLines());
        EXPECT_EQ(CountContaining(run, "holds a NUL byte"), 1u) << run.history;
        EXPECT_EQ(Outputs(run), (std::vector<std::string>{"0", "after"})) << run.history;
        EXPECT_TRUE(ReadFile(f.Work("keep.db")).empty()) << driver;
    }
}

TEST(DatabaseCommands, ShutDownClosesEveryDatabase)
{
    DatabaseFixture f;
    f.engine.FShutDownPauseMs = 0;
    ScriptRun run = f.Run(Crlf({"DBDECLARE db \"Database=closing.db\"", "DBRESULT r db", "DBOPEN r \"SELECT 1 AS one\"",
                                "LOG out:%%r.one%%"}));
    EXPECT_EQ(Outputs(run), std::vector<std::string>{"1"}) << run.history;
    f.engine.ShutDown();
    run = f.Run(Crlf({"DBNEXT r", "DBCONNECT db"}));
    EXPECT_TRUE(HasLine(run, "   ---> DBResult r not defined.")) << run.history;
    EXPECT_TRUE(HasLine(run, "   ---> Database db not defined.")) << run.history;
}

} // namespace
