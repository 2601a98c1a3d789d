#include "platform/database/database.h"

#include "common/paths.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>

#include <atomic>
#include <charconv>
#include <cmath>

#include <dlfcn.h>

namespace kestrun {

namespace {

// ODBC SQL type codes (sql.h, sqlext.h); Qt reports them as a field's type id.
enum : int {
    sqlUnknown = 0,
    sqlChar = 1,
    sqlNumeric = 2,
    sqlDecimal = 3,
    sqlInteger = 4,
    sqlSmallInt = 5,
    sqlFloat = 6,
    sqlReal = 7,
    sqlDouble = 8,
    sqlDate = 9,
    sqlTime = 10,
    sqlTimestamp = 11,
    sqlVarChar = 12,
    sqlTypeDate = 91,
    sqlTypeTime = 92,
    sqlTypeTimestamp = 93,
    sqlLongVarChar = -1,
    sqlBinary = -2,
    sqlVarBinary = -3,
    sqlLongVarBinary = -4,
    sqlBigInt = -5,
    sqlTinyInt = -6,
    sqlBit = -7,
    sqlWChar = -8,
    sqlWVarChar = -9,
    sqlWLongVarChar = -10,
    sqlGuid = -11,
};

// ODBC C types and return codes of SQLGetData (sqlext.h).
enum : short {
    sqlCChar = 1,
    sqlCWChar = -8,
    sqlCDouble = 8,
    sqlCBit = -7,
    sqlCTypeDate = 91,
    sqlCTypeTime = 92,
    sqlCTypeTimestamp = 93,
};
enum : short { sqlSuccess = 0, sqlSuccessWithInfo = 1, sqlNoData = 100 };
constexpr long kSqlNullData = -1;

struct TSqlDate
{
    short Year;
    unsigned short Month, Day;
};
struct TSqlTime
{
    unsigned short Hour, Minute, Second;
};
struct TSqlTimestamp
{
    short Year;
    unsigned short Month, Day, Hour, Minute, Second;
    unsigned int Fraction; // nanoseconds
};

using TGetData = short (*)(void *statement, unsigned short column, short cType, void *target, long size,
                           long *indicator);

// Qt's ODBC driver reads a column the way its SQL type says: an SQL INTEGER
// as 32 bits (SQLite's driver gives every integer column that type, for
// values of 64 bits), a timestamp through a local QDateTime (the zone
// looked up per row). The values are read here from the same statement
// instead, through the driver manager that the Qt plugin has loaded.
TGetData getData()
{
    static const TGetData function = [] {
        void *library = ::dlopen("libodbc.so.2", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            library = ::dlopen("libodbc.so.2", RTLD_LAZY);
        return library ? reinterpret_cast<TGetData>(::dlsym(library, "SQLGetData")) : nullptr;
    }();
    return function;
}

void *statementOf(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    // Qt's ODBC result hands out its statement as SQLHANDLE, a void *.
    if (!handle.isValid() || handle.metaType().id() != QMetaType::VoidStar)
        return nullptr;
    return *static_cast<void *const *>(handle.constData());
}

// An integer's text as a number; false for more than 64 bits or no integer.
bool parseInteger(const std::string &text, int64_t &value)
{
    const char *begin = text.data();
    const char *end = begin + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && begin != end;
}

std::string errorText(const QSqlError &error)
{
    // One log line: the driver's lines joined by blanks.
    std::string text = error.text().simplified().toStdString();
    return text.empty() ? std::string("unknown database error") : text;
}

} // namespace

TDatabaseConnection::TDatabaseConnection()
{
    static std::atomic<unsigned> serial{0};
    name_ = QStringLiteral("kestrun-db-%1").arg(++serial);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name_);
}

TDatabaseConnection::~TDatabaseConnection()
{
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

bool TDatabaseConnection::Connected() const { return db_.isOpen(); }

void TDatabaseConnection::Open(const std::string &connectionString)
{
    if (!db_.isValid())
        throw EDatabaseError("the ODBC driver of Qt SQL (QODBC) is not installed");
    // A driver reads a name in the string only up to a NUL byte: it would
    // open another database or file than the one named.
    if (HoldsNul(connectionString))
        throw EDatabaseError("the connection string holds a NUL byte; nothing was opened");
    db_.setDatabaseName(QString::fromStdString(connectionString));
    if (!db_.open())
        throw EDatabaseError(errorText(db_.lastError()));
}

void TDatabaseConnection::Close() { db_.close(); }

TFieldKind FieldKindOf(int odbcType, int metaTypeId)
{
    switch (odbcType) {
    case sqlChar:
    case sqlVarChar:
    case sqlLongVarChar:
    case sqlWChar:
    case sqlWVarChar:
    case sqlWLongVarChar:
    case sqlGuid:
    case sqlUnknown: return TFieldKind::Text;
    case sqlTinyInt:
    case sqlSmallInt:
    case sqlInteger:
    case sqlBigInt: return TFieldKind::Integer;
    case sqlBit: return TFieldKind::Logical;
    case sqlReal:
    case sqlFloat:
    case sqlDouble: return TFieldKind::Float;
    case sqlNumeric:
    case sqlDecimal: return TFieldKind::ExactNumber;
    case sqlDate:
    case sqlTypeDate: return TFieldKind::Date;
    case sqlTime:
    case sqlTypeTime: return TFieldKind::Time;
    case sqlTimestamp:
    case sqlTypeTimestamp: return TFieldKind::DateTime;
    case sqlBinary:
    case sqlVarBinary:
    case sqlLongVarBinary: return TFieldKind::Other;
    default: break;
    }
    // A type the list does not know: text when the driver gives it as text.
    return metaTypeId == QMetaType::QString ? TFieldKind::Text : TFieldKind::Other;
}

void TDatabaseQuery::Close()
{
    query_ = QSqlQuery();
    fields_.clear();
    count_ = 0;
    row_ = -1;
    readRow_ = -1;
    bof_ = eof_ = true;
    active_ = false;
}

void TDatabaseQuery::Prepare(TDatabaseConnection &connection, const std::string &sql)
{
    Close();
    query_ = QSqlQuery(connection.Handle());
    // Rows are walked both ways and jumped to, and numeric and decimal
    // values arrive as their exact text.
    query_.setForwardOnly(false);
    query_.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (!query_.exec(QString::fromStdString(sql))) {
        const std::string text = errorText(query_.lastError());
        Close();
        throw EDatabaseError(text);
    }
}

void TDatabaseQuery::Open(TDatabaseConnection &connection, const std::string &sql)
{
    Prepare(connection, sql);
    wideText_ = connection.Handle().driver() && connection.Handle().driver()->hasFeature(QSqlDriver::Unicode);
    active_ = true;
    if (!query_.isSelect())
        return;
    const QSqlRecord record = query_.record();
    fields_.reserve(record.count());
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        fields_.push_back({field.name().toStdString(), FieldKindOf(field.typeID(), field.metaType().id())});
    }
    // ODBC reports no row count for a SELECT, and some drivers lose the row
    // number after a jump to the end: the rows are counted by stepping
    // through them once (the driver holds them already).
    while (query_.next())
        ++count_;
    First();
}

void TDatabaseQuery::Execute(TDatabaseConnection &connection, const std::string &sql)
{
    Prepare(connection, sql);
    query_.finish();
}

void TDatabaseQuery::MoveTo(int64_t row)
{
    if (query_.at() != row) {
        readRow_ = -1;
        if (!query_.seek(static_cast<int>(row)))
            throw EDatabaseError(query_.lastError().isValid() ? errorText(query_.lastError())
                                                              : "row " + std::to_string(row + 1) + " cannot be read");
    }
    row_ = row;
}

void TDatabaseQuery::First()
{
    if (!active_)
        throw EDatabaseError("the result set is not open");
    bof_ = true;
    eof_ = count_ == 0;
    if (count_ > 0)
        MoveTo(0);
}

void TDatabaseQuery::Last()
{
    if (!active_)
        throw EDatabaseError("the result set is not open");
    bof_ = count_ == 0;
    eof_ = count_ == 0;
    if (count_ > 0)
        MoveTo(count_ - 1);
}

void TDatabaseQuery::Next()
{
    if (!active_)
        throw EDatabaseError("the result set is not open");
    if (count_ == 0)
        return;
    bof_ = false;
    if (row_ + 1 >= count_) {
        eof_ = true; // the last row stays the current one
        return;
    }
    MoveTo(row_ + 1);
    eof_ = false;
}

void TDatabaseQuery::Prior()
{
    if (!active_)
        throw EDatabaseError("the result set is not open");
    if (count_ == 0)
        return;
    eof_ = false;
    if (row_ <= 0) {
        bof_ = true; // the first row stays the current one
        return;
    }
    MoveTo(row_ - 1);
    bof_ = false;
}

bool TDatabaseQuery::ReadText(int column, bool wide, std::string &text)
{
    // Long values come in pieces; each piece but the last fills the buffer
    // up to its terminating NUL.
    const TGetData get = getData();
    void *statement = statementOf(query_);
    const std::size_t unit = wide ? sizeof(char16_t) : 1;
    if (buffer_.size() < 4096)
        buffer_.resize(4096);
    std::u16string wideText;
    text.clear();
    for (;;) {
        long indicator = 0;
        const short rc = get(statement, static_cast<unsigned short>(column + 1), wide ? sqlCWChar : sqlCChar,
                             buffer_.data(), static_cast<long>(buffer_.size()), &indicator);
        if (rc == sqlNoData)
            break;
        if (rc != sqlSuccess && rc != sqlSuccessWithInfo)
            throw EDatabaseError("field " + std::to_string(column + 1) + " cannot be read");
        if (indicator == kSqlNullData) {
            text.clear();
            return false;
        }
        const std::size_t room = buffer_.size() - unit;
        const std::size_t got =
            indicator >= 0 && static_cast<std::size_t>(indicator) <= room ? static_cast<std::size_t>(indicator) : room;
        if (wide)
            wideText.append(reinterpret_cast<const char16_t *>(buffer_.data()), got / unit);
        else
            text.append(buffer_.data(), got);
        if (rc == sqlSuccess)
            break;
    }
    if (wide)
        text = QString::fromUtf16(wideText.data(), static_cast<qsizetype>(wideText.size())).toStdString();
    return true;
}

const std::vector<TFieldValue> &TDatabaseQuery::CurrentRow()
{
    if (readRow_ == row_ && row_ >= 0)
        return values_;
    std::vector<TFieldValue> &row = values_;
    row.resize(fields_.size());
    readRow_ = -1;
    const TGetData get = getData();
    void *statement = statementOf(query_);
    if (!get || !statement)
        throw EDatabaseError("the ODBC driver manager (libodbc.so.2) cannot be reached");
    auto fixed = [&](int column, short cType, void *target, long size, TFieldValue &value) {
        long indicator = 0;
        const short rc = get(statement, static_cast<unsigned short>(column + 1), cType, target, size, &indicator);
        if (rc != sqlSuccess && rc != sqlSuccessWithInfo)
            throw EDatabaseError("field " + std::to_string(column + 1) + " cannot be read");
        value.Null = indicator == kSqlNullData;
        return !value.Null;
    };
    for (std::size_t k = 0; k < fields_.size(); ++k) {
        TFieldValue &value = row[k];
        const int column = static_cast<int>(k);
        value.Null = true;
        value.IsText = false;
        switch (fields_[k].Kind) {
        case TFieldKind::Text:
        case TFieldKind::ExactNumber:
        case TFieldKind::Integer: {
            // Integers as their digits: exact whatever width the driver
            // claims for the column.
            if (!ReadText(column, fields_[k].Kind == TFieldKind::Text && wideText_, value.Text))
                break;
            value.Null = false;
            if (fields_[k].Kind == TFieldKind::Integer)
                value.IsText = !parseInteger(value.Text, value.Integer);
            break;
        }
        case TFieldKind::Float:
            if (fixed(column, sqlCDouble, &value.Number, sizeof value.Number, value) && !std::isfinite(value.Number)) {
                value.IsText = true;
                value.Text = std::isnan(value.Number) ? "NaN" : value.Number < 0 ? "-Infinity" : "Infinity";
            }
            break;
        case TFieldKind::Logical: {
            unsigned char bit = 0;
            if (fixed(column, sqlCBit, &bit, sizeof bit, value))
                value.Logical = bit != 0;
            break;
        }
        case TFieldKind::Date: {
            TSqlDate d{};
            if (fixed(column, sqlCTypeDate, &d, sizeof d, value)) {
                value.Year = d.Year;
                value.Month = d.Month;
                value.Day = d.Day;
            }
            break;
        }
        case TFieldKind::Time: {
            TSqlTime t{};
            if (fixed(column, sqlCTypeTime, &t, sizeof t, value)) {
                value.Hour = t.Hour;
                value.Minute = t.Minute;
                value.Second = t.Second;
                value.Msec = 0;
            }
            break;
        }
        case TFieldKind::DateTime: {
            TSqlTimestamp t{};
            if (fixed(column, sqlCTypeTimestamp, &t, sizeof t, value)) {
                value.Year = t.Year;
                value.Month = t.Month;
                value.Day = t.Day;
                value.Hour = t.Hour;
                value.Minute = t.Minute;
                value.Second = t.Second;
                value.Msec = static_cast<int>(t.Fraction / 1000000);
            }
            break;
        }
        case TFieldKind::Other: break;
        }
    }
    readRow_ = row_;
    return values_;
}

} // namespace kestrun
