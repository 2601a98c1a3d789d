#pragma once
// Databases through Qt SQL's ODBC driver over unixODBC: a connection opened
// by an ODBC connection string, and a query that keeps its rows in the
// driver and moves through them the way a script expects: a row count known
// after opening, begin and end flags beside a row that always stays on one
// of the rows.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrun {

// A driver's failure, with its text.
class EDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TDatabaseConnection
{
public:
    TDatabaseConnection();
    ~TDatabaseConnection();
    TDatabaseConnection(const TDatabaseConnection &) = delete;
    TDatabaseConnection &operator=(const TDatabaseConnection &) = delete;

    bool Connected() const;
    // The string goes to the driver manager as given.
    void Open(const std::string &connectionString);
    void Close();
    QSqlDatabase &Handle() { return db_; }

private:
    QString name_;
    QSqlDatabase db_;
};

// How a field's value reaches a script.
enum class TFieldKind : uint8_t { Text, Integer, Logical, Float, ExactNumber, Date, Time, DateTime, Other };

struct TDatabaseField
{
    std::string Name;
    TFieldKind Kind = TFieldKind::Other;
};

// One field's value as the driver gives it, by its field's kind: Text and
// ExactNumber as text; Integer as a 64-bit number, or as its text when it
// holds more digits or is no integer; Float as a double, or as the words
// "NaN", "Infinity" and "-Infinity" for a value that is no finite number;
// Logical; Date, Time and DateTime as their parts (the wall clock the
// database holds, no zone).
struct TFieldValue
{
    bool Null = true;
    bool IsText = false; // Integer and Float given as Text
    std::string Text;
    int64_t Integer = 0;
    double Number = 0;
    bool Logical = false;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Msec = 0;
};

// The kind of a column from its ODBC SQL type and the value type Qt gives it.
TFieldKind FieldKindOf(int odbcType, int metaTypeId);

class TDatabaseQuery
{
public:
    bool Active() const { return active_; }
    void Close();
    // Runs a statement that returns rows and stands on the first one.
    void Open(TDatabaseConnection &connection, const std::string &sql);
    // Runs a statement for its effect; no rows are kept.
    void Execute(TDatabaseConnection &connection, const std::string &sql);

    void First();
    void Last();
    void Next();
    void Prior();

    int64_t RecordCount() const { return count_; }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    const std::vector<TDatabaseField> &Fields() const { return fields_; }
    // Every field of the current row, read from the driver in the C type its
    // kind needs (fields of kind Other stay null). A driver gives a field
    // once per row, so a row read already is answered from what was read.
    const std::vector<TFieldValue> &CurrentRow();

private:
    void Prepare(TDatabaseConnection &connection, const std::string &sql);
    void MoveTo(int64_t row);
    // False for NULL.
    bool ReadText(int column, bool wide, std::string &text);

    QSqlQuery query_;
    std::vector<TDatabaseField> fields_;
    int64_t count_ = 0;
    int64_t row_ = -1;
    bool bof_ = true, eof_ = true, active_ = false;
    bool wideText_ = false;
    std::vector<char> buffer_;
    std::vector<TFieldValue> values_;
    int64_t readRow_ = -1; // the row values_ holds
};

} // namespace kestrun
