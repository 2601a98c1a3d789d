// DBDECLARE and the other database commands: named connections by ODBC
// connection string, named result sets bound to them, and the current row's
// fields as script variables.

#include "services/database/database_commands.h"

#include "common/connection_string.h"
#include "common/datetime.h"
#include "common/text.h"
#include "engine/command_table.h"
#include "engine/family_module.h"
#include "engine/expression_parser.h"
#include "engine/script_engine.h"
#include "engine/variable_store.h"
#include "platform/database/database.h"

#include <limits>
#include <memory>
#include <utility>

namespace kestrun {

namespace {

// Positions 0 to 20: a script can use 21 databases.
constexpr size_t kMaxDatabases = 21;

struct TDatabaseEntry
{
    std::string Name;
    std::string ConnectionString; // as declared
    TDatabaseConnection Connection;
};

// The variable names of one field, built once per opened result.
struct TFieldNames
{
    std::string Number, FieldName, Value, ByPosition;
    std::string UpperValue, UpperByPosition; // the evaluator's names
};

struct TResultEntry
{
    std::string Name;
    TDatabaseEntry *Database = nullptr;
    TDatabaseQuery Query;
    std::string EofName, BofName;
    std::vector<TFieldNames> Names;
};

// The run's databases and results, owned by the engine as its child.
class TScriptDatabases : public QObject
{
public:
    static constexpr std::string_view kStateKey = "database";

    static TScriptDatabases &Of(TScriptKestrun &engine)
    {
        return engine.FamilyState<TScriptDatabases>(kStateKey, [&engine] {
            engine.ShutDownHooks.push_back(&CloseDatabases);
            return std::unique_ptr<TScriptDatabases>(new TScriptDatabases(engine));
        });
    }
    static TScriptDatabases *Find(TScriptKestrun &engine)
    {
        return static_cast<TScriptDatabases *>(engine.FindFamilyState(kStateKey));
    }
    ~TScriptDatabases() override { CloseAll(); }

    TDatabaseEntry *FindDatabase(const std::string &name)
    {
        for (size_t i = 0; i < Databases.size() && i < kMaxDatabases; ++i)
            if (SameText(Databases[i]->Name, name))
                return Databases[i].get();
        return nullptr;
    }
    TResultEntry *FindResult(const std::string &name)
    {
        for (auto &r : Results)
            if (SameText(r->Name, name))
                return r.get();
        return nullptr;
    }
    // A connection closes with the results that read through it.
    void Disconnect(TDatabaseEntry &database)
    {
        for (auto &r : Results)
            if (r->Database == &database)
                r->Query.Close();
        database.Connection.Close();
    }
    void CloseAll()
    {
        for (auto &r : Results)
            r->Query.Close();
        Results.clear();
        for (auto &d : Databases)
            d->Connection.Close();
        Databases.clear();
    }

    std::vector<std::unique_ptr<TDatabaseEntry>> Databases;
    std::vector<std::unique_ptr<TResultEntry>> Results;

private:
    explicit TScriptDatabases(TScriptKestrun &engine)
        : QObject(&engine)
    { }
};

void connect(TScriptKestrun &e, TScriptDatabases &dbs, TDatabaseEntry &database)
{
    if (database.Connection.Connected())
        dbs.Disconnect(database);
    database.Connection.Open(ADOConnection1WillConnect(e, DriverConnectionString(e, database.ConnectionString)));
}

void notDefined(TScriptKestrun &e, const char *what, const std::string &name)
{
    e.AddLogLine(lkError, std::string("   ---> ") + what + name + " not defined.");
    e.SetSuccess(false);
}

void failed(TScriptKestrun &e, const std::string &prefix, const std::exception &error)
{
    // The log masks every secret the run knows, the string's password too.
    e.AddLogLine(lkError, prefix + error.what());
    e.SetSuccess(false);
}

// A field's value as the script stores it: the value and its type code,
// straight from the driver's value with no text in between. A number that
// is no finite number, and an integer field that holds no integer, keep
// their text.
std::pair<TValue, uint8_t> scriptValue(TFieldKind kind, const TFieldValue &v)
{
    if (v.Null)
        return {TValue(std::string()), vtText};
    switch (kind) {
    case TFieldKind::Text:
    case TFieldKind::ExactNumber: return {TValue(v.Text), vtText};
    case TFieldKind::Integer:
        if (v.IsText)
            return {TValue(v.Text), vtText};
        if (v.Integer >= std::numeric_limits<int32_t>::min() && v.Integer <= std::numeric_limits<int32_t>::max())
            return {TValue(static_cast<int32_t>(v.Integer)), vtInteger};
        // Beyond 32 bits: its digits, still an integer to the script.
        return {TValue(v.Text), vtInteger};
    case TFieldKind::Logical: return {TValue(v.Logical), vtLogical};
    case TFieldKind::Float:
        if (v.IsText)
            return {TValue(v.Text), vtText};
        return {TValue(v.Number), vtFloat};
    case TFieldKind::Date: {
        TDateTime date = 0;
        TryEncodeDate(v.Year, v.Month, v.Day, date);
        return {TValue::DateTime(date), vtDate};
    }
    case TFieldKind::Time: {
        TDateTime time = 0;
        TryEncodeTime(v.Hour, v.Minute, v.Second, v.Msec, time);
        return {TValue::DateTime(time), vtTime};
    }
    case TFieldKind::DateTime: {
        // The wall-clock time the database holds, with no zone to convert.
        TDateTime date = 0, time = 0;
        TryEncodeDate(v.Year, v.Month, v.Day, date);
        TryEncodeTime(v.Hour, v.Minute, v.Second, v.Msec, time);
        return {TValue::DateTime(ComposeDateTime(date, time)), vtDateTime};
    }
    case TFieldKind::Other: break;
    }
    return {TValue(), vtNone};
}

// The value under both of the field's names; a number also in the
// evaluator, as every numeric variable is.
void setValue(TScriptKestrun &e, const TFieldNames &names, const TFieldValue &field,
              const std::pair<TValue, uint8_t> &value)
{
    if (value.second == vtNone)
        return;
    TVariableList &store = Variables();
    store.SetVariable(names.Value, value.first, value.second);
    store.SetVariable(names.ByPosition, value.first, value.second);
    if (value.second != vtInteger && value.second != vtFloat)
        return;
    const double number = value.second == vtFloat ? field.Number : static_cast<double>(field.Integer);
    e.NumericMirror().SetVariable(names.UpperValue, number);
    e.NumericMirror().SetVariable(names.UpperByPosition, number);
}

// The field count and names are the same for every row of a result: they
// are set when it opens, and a move sets the ends and the values alone.
void SetDbResultVariables(TScriptKestrun &e, TResultEntry &result)
{
    TDatabaseQuery &q = result.Query;
    const std::string &r = result.Name;
    const auto &fields = q.Fields();
    const bool opened = result.Names.size() != fields.size() || result.Names.empty();
    if (opened) {
        result.EofName = r + ".EOF";
        result.BofName = r + ".BOF";
    }
    e.SetOutsideVariable(result.EofName, TValue(q.Eof()), vtLogical);
    e.SetOutsideVariable(result.BofName, TValue(q.Bof()), vtLogical);
    if (opened) {
        result.Names.clear();
        for (size_t k = 0; k < fields.size(); ++k) {
            const std::string n = std::to_string(k + 1);
            TFieldNames names;
            names.Number = r + ".Fields." + n;
            names.FieldName = names.Number + ".FieldName";
            names.Value = r + "." + fields[k].Name;
            names.ByPosition = r + ".Fields." + std::to_string(k) + ".Value";
            names.UpperValue = UpperCase(Trim(names.Value));
            names.UpperByPosition = UpperCase(names.ByPosition);
            result.Names.push_back(std::move(names));
            e.SetOutsideVariable(result.Names[k].Number, TValue(fields[k].Name), vtText);
            e.SetOutsideVariable(result.Names[k].FieldName, TValue(fields[k].Name), vtText);
        }
        e.SetNumericVariable(r + ".FieldCount", static_cast<double>(fields.size()));
    }
    if (q.Eof())
        return;
    const std::vector<TFieldValue> &row = q.CurrentRow();
    const double *lastFloat = nullptr;
    for (size_t k = 0; k < fields.size(); ++k) {
        if (fields[k].Kind == TFieldKind::Other)
            continue;
        const TFieldValue &field = row[k];
        const auto stored = scriptValue(fields[k].Kind, field);
        setValue(e, result.Names[k], field, stored);
        if (stored.second == vtFloat)
            lastFloat = &field.Number;
    }
    // As SetNumericVariable leaves it: the last number stored.
    if (lastFloat)
        e.SetVariable("REMOTENUMBER", TValue(*lastFloat), vtInteger);
}

void DbDeclare(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    const std::string &declared = ctx.SecondArgument;
    for (const std::string &password : ConnectionPasswords(declared)) {
        e.AddSecretText(password);
        e.AddSecretText(BracedConnectionValue(password));
    }
    e.AddLogLine(lkExecution, "   ---> DataBase declaration: " + name + " -> " + HideConnectionPassword(declared));
    TScriptDatabases &dbs = TScriptDatabases::Of(e);
    TDatabaseEntry *database = dbs.FindDatabase(name);
    if (!database) {
        if (dbs.Databases.size() >= kMaxDatabases) {
            e.AddLogLine(lkError,
                         "   ---> Error: Database " + name + " not declared: at most " + std::to_string(kMaxDatabases) +
                             " databases can be declared.");
            e.SetSuccess(false);
            return;
        }
        dbs.Databases.push_back(std::make_unique<TDatabaseEntry>());
        database = dbs.Databases.back().get();
        database->Name = name;
    } else if (database->Connection.Connected()) {
        dbs.Disconnect(*database); // the new string counts from the next connect on
    }
    database->ConnectionString = declared;
}

void DbConnect(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> DataBase Connecting: " + name);
    TScriptDatabases &dbs = TScriptDatabases::Of(e);
    TDatabaseEntry *database = dbs.FindDatabase(name);
    if (!database)
        return notDefined(e, "Database ", name);
    try {
        connect(e, dbs, *database);
    } catch (const std::exception &error) {
        failed(e, "   ---> Error connecting: ", error);
    }
}

void DbClose(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> Closing DataBase: " + name);
    TScriptDatabases &dbs = TScriptDatabases::Of(e);
    TDatabaseEntry *database = dbs.FindDatabase(name);
    if (!database)
        return notDefined(e, "Database ", name);
    try {
        if (database->Connection.Connected())
            dbs.Disconnect(*database);
    } catch (const std::exception &error) {
        failed(e, "   ---> Error closing: ", error);
    }
}

void DbResult(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    const std::string &databaseName = ctx.SecondArgument;
    e.AddLogLine(lkExecution, "   ---> DB Result declaration: " + name + "@" + databaseName);
    TScriptDatabases &dbs = TScriptDatabases::Of(e);
    TDatabaseEntry *database = dbs.FindDatabase(databaseName);
    if (!database)
        return notDefined(e, "Database ", databaseName);
    TResultEntry *result = dbs.FindResult(name);
    if (!result) {
        dbs.Results.push_back(std::make_unique<TResultEntry>());
        result = dbs.Results.back().get();
        result->Name = name;
    }
    result->Query.Close();
    result->Database = database;
}

// The result named by the line's first argument, or nullptr after the
// not-defined line.
TResultEntry *resultOf(TScriptKestrun &e, const std::string &name)
{
    TResultEntry *result = TScriptDatabases::Of(e).FindResult(name);
    if (!result)
        notDefined(e, "DBResult ", name);
    return result;
}

// A statement on a database that is not connected connects it first.
TDatabaseConnection &connectionOf(TScriptKestrun &e, TResultEntry &result)
{
    if (!result.Database->Connection.Connected())
        connect(e, TScriptDatabases::Of(e), *result.Database);
    return result.Database->Connection;
}

void DbOpen(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> DB Open: " + name + " -> " + ctx.SecondArgument);
    TResultEntry *result = resultOf(e, name);
    if (!result)
        return;
    try {
        result->Query.Close();
        result->Names.clear();
        result->Query.Open(connectionOf(e, *result), ctx.SecondArgument);
        const int64_t count = result->Query.RecordCount();
        e.SetNumericVariable(name + ".RecordCount", static_cast<double>(count));
        e.AddLogLine(lkExecution, "   ---> DB Opened: " + name + " -> " + std::to_string(count) + " records returned.");
        SetDbResultVariables(e, *result);
    } catch (const std::exception &error) {
        failed(e, "   ---> Error Opening SQL: ", error);
    }
}

void DbExecute(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    e.AddLogLine(lkExecution, "   ---> DB Execute: " + name + " -> " + ctx.SecondArgument);
    TResultEntry *result = resultOf(e, name);
    if (!result)
        return;
    try {
        result->Query.Close();
        result->Query.Execute(connectionOf(e, *result), ctx.SecondArgument);
    } catch (const std::exception &error) {
        failed(e, "   ---> Error Executing SQL: ", error);
    }
}

template <void (TDatabaseQuery::*Move)()>
void dbMove(TScriptKestrun &e, TExecContext &ctx, const char *label, const char *word)
{
    e.SetSuccess(true);
    const std::string &name = ctx.FirstArgument;
    e.AddLogLine(lkExecution, std::string("   ---> DB ") + label + ": " + name);
    TResultEntry *result = resultOf(e, name);
    if (!result)
        return;
    try {
        (result->Query.*Move)();
        SetDbResultVariables(e, *result);
    } catch (const std::exception &error) {
        failed(e, std::string("   ---> Error relocating \"") + word + "\": ", error);
    }
}

void DbFirst(TScriptKestrun &e, TExecContext &ctx) { dbMove<&TDatabaseQuery::First>(e, ctx, "First", "FIRST"); }
void DbLast(TScriptKestrun &e, TExecContext &ctx) { dbMove<&TDatabaseQuery::Last>(e, ctx, "Last", "LAST"); }
void DbNext(TScriptKestrun &e, TExecContext &ctx) { dbMove<&TDatabaseQuery::Next>(e, ctx, "Next", "NEXT"); }
void DbPrev(TScriptKestrun &e, TExecContext &ctx) { dbMove<&TDatabaseQuery::Prior>(e, ctx, "Prev", "PREV"); }

constexpr TCommandEntry kDatabaseCommands[] = {
    {cmdDbDeclare, &DbDeclare}, {cmdDbConnect, &DbConnect}, {cmdDbClose, &DbClose}, {cmdDbResult, &DbResult},
    {cmdDbOpen, &DbOpen},       {cmdDbExecute, &DbExecute}, {cmdDbFirst, &DbFirst}, {cmdDbLast, &DbLast},
    {cmdDbNext, &DbNext},       {cmdDbPrev, &DbPrev},
};

} // namespace

std::string DriverConnectionString(TScriptKestrun &engine, const std::string &declared)
{
    const auto attributes = ParseConnectionString(declared);
    for (const auto &a : attributes)
        if (SameText(a.Key, "DRIVER") || SameText(a.Key, "DSN") || SameText(a.Key, "FILEDSN"))
            return declared;
    // The embedded default: SQLite, its file in the script's local folder.
    std::string text = declared;
    auto isFileKey = [](std::string_view key) { return SameText(key, "Database") || SameText(key, "Data Source"); };
    if (const TConnectionAttribute *file = FindConnectionAttribute(attributes, isFileKey))
        text = ReplaceConnectionAttribute(text, isFileKey, "Database",
                                          ConnectionValueText(engine.ExpandLocalPath(file->Value)));
    return "DRIVER={SQLite3};" + text;
}

std::string ADOConnection1WillConnect(TScriptKestrun &engine, const std::string &connectionString)
{
    // Rebuilt rather than handed to the driver beside the string: drivers
    // disagree on which of two UID or PWD keys counts. The password always
    // goes in braces; psqlODBC reads braces around a user name as part of
    // the name, so the user gets them only when it needs them.
    std::string text = connectionString;
    const std::string user = engine.GetVariable("DBUSERNAME");
    if (!Trim(user).empty())
        text = ReplaceConnectionAttribute(text, &IsUserKey, "UID", ConnectionValueText(user));
    const std::string password = engine.GetVariable("DBPASSWORD");
    if (!Trim(password).empty())
        text = ReplaceConnectionAttribute(text, &IsPasswordKey, "PWD", BracedConnectionValue(password));
    return text;
}

void CloseDatabases(TScriptKestrun &engine)
{
    if (TScriptDatabases *dbs = TScriptDatabases::Find(engine))
        dbs->CloseAll();
}

void RegisterDatabaseCommands() { RegisterCommands(kDatabaseCommands); }

} // namespace kestrun

KESTRUN_FAMILY_MODULE(kestrun::RegisterDatabaseCommands)
