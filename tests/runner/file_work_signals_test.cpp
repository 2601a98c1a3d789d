// An ending signal during long file work: the work stops between blocks,
// the target it had begun is removed (a file it was replacing keeps its old
// content), the end banner is written and the runner exits with 128 + the
// signal, within a second rather than when the work would have ended.

#include "runner_fixture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>

namespace kestrun::runner_test {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kGiB = 1024 * 1024 * 1024;

// One entry "big.bin" of 1 GiB of zeros, packed with bzip2 (which unpacks
// slowly, so a few hundred bytes stand for seconds of work). Made by
// Python's zipfile: ZipInfo('big.bin', (2020, 1, 1, 0, 0, 0)), ZIP_BZIP2,
// Unix mode 0644.
const char kSlowArchive[] =
    "UEsDBC4AAAAMAAAAIVCwwmRbEQMAAAAAAEAHAAAAYmlnLmJpbkJaaDkxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFB"
    "WSZTWQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZJlNZDgni3wFfjkAAwAAACCAAMIBNRkKgJakKgJcxQVkmU1kOCeLfAV+O"
    "QADAAAAIIAAwgE1GQqAlqQqAlzFBWSZTWQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZJlNZDgni3wFfjkAAwAAACCAAMIBN"
    "RkKgJakKgJcxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFBWSZTWQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZ"
    "JlNZDgni3wFfjkAAwAAACCAAMIBNRkKgJakKgJcxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFBWSZTWQ4J4t8BX45A"
    "AMAAAAggADCATUZCoCWpCoCXMUFZJlNZDgni3wFfjkAAwAAACCAAMIBNRkKgJakKgJcxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1G"
    "QqAlqQqAlzFBWSZTWQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZJlNZDgni3wFfjkAAwAAACCAAMIBNRkKgJakKgJcxQVkm"
    "U1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFBWSZTWQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZJlNZDgni3wFfjkAA"
    "wAAACCAAMIBNRkKgJakKgJcxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFBWSZTWQ4J4t8BX45AAMAAAAggADCATUZC"
    "oCWpCoCXMUFZJlNZDgni3wFfjkAAwAAACCAAMIBNRkKgJakKgJcxQVkmU1kOCeLfAV+OQADAAAAIIAAwgE1GQqAlqQqAlzFBWSZT"
    "WQ4J4t8BX45AAMAAAAggADCATUZCoCWpCoCXMUFZJlNZSHxfyQCKUsgAwAAABAAIIAAwzAUpppEiQ2FEiQ8XckU4UJD2iOQCUEsB"
    "Ai4DLgAAAAwAAAAhULDCZFsRAwAAAAAAQAcAAAAAAAAAAAAAAKQBAAAAAGJpZy5iaW5QSwUGAAAAAAEAAQA1AAAANgMAAAAA";

// The run's end after the signal: its banner in the history and the
// process's exit. A second on a quiet machine; uncancelled, each row's work
// takes several times that in a Release build.
constexpr qint64 kEndMs = 1000;

// Names in a folder, hidden ones (temporary files) too. The encryption
// commands' log of the files they failed on may name the stopped one: it is
// no target and not counted.
std::set<std::string> Entries(const QString &folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(folder.toStdString(), ignored)) {
        const std::string name = entry.path().filename().string();
        if (!QString::fromStdString(name).endsWith(".Exceptions.log"))
            names.insert(name);
    }
    return names;
}

TEST_F(RunnerTest, EndSignalsStopLongFileWork)
{
    const struct
    {
        const char *name;
        // Between "LOG working" and "LOG not reached"; "@" is the row's folder.
        std::string lines;
        // Files made before the run: a name in src/ or out/ and either a
        // size (a sparse file of zeros, read fast) or a content.
        std::map<std::string, std::int64_t> sparse;
        std::map<std::string, std::string> written;
    } rows[] = {
        {"zip", "PREPAREZIP @/out/big.zip\r\nADDTOZIP @/src/big.bin\r\nZIP", {{"src/big.bin", kGiB}}, {}},
        {"unzip",
         "PREPAREZIP @/src/big.zip\r\nUNZIP @/out",
         {},
         {{"src/big.zip", QByteArray::fromBase64(kSlowArchive).toStdString()}, {"out/big.bin", "old content"}}},
        {"encryptfile", "ENCRYPTPASSWORD key2026\r\nENCRYPTFILE @/out/big.bin", {{"out/big.bin", kGiB}}, {}},
        {"decryptfile",
         "ENCRYPTPASSWORD key2026\r\nDECRYPTFILE @/out/big.bin.rc4",
         {{"out/big.bin.rc4", kGiB}},
         {{"out/big.bin", "old content"}}},
        {"local-copy",
         "LOCAL-COPY @/src/big.bin @/out/copy.bin",
         {{"src/big.bin", 4 * kGiB}},
         {{"out/copy.bin", "old content"}}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QString name = QString::fromLatin1(row.name);
        ASSERT_TRUE(QDir(Path(name)).mkpath("src") && QDir(Path(name)).mkpath("out"));
        const QString folder = Path(name);
        for (const auto &[file, size] : row.sparse) {
            QFile f(folder + "/" + QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
        }
        for (const auto &[file, content] : row.written) {
            QFile f(folder + "/" + QString::fromStdString(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(content.data(), static_cast<qint64>(content.size()));
        }
        const QString out = folder + "/out";
        const std::set<std::string> before = Entries(out);
        const QString lines = QString::fromStdString(row.lines).replace("@", folder);
        const QString script = WriteScript(name + "/" + name + ".ftp",
                                           "LOG working\r\n" + lines.toStdString() + "\r\nLOG not reached\r\n");
        const QString history = folder + "/" + name + ".History.txt";
        auto p = Start({script});

        // The work has begun once its temporary file shows in the target's
        // folder; a moment later it is well under way.
        QElapsedTimer waited;
        waited.start();
        while (Entries(out) == before && p->state() != QProcess::NotRunning && waited.elapsed() < 20000)
            p->waitForFinished(10);
        QThread::msleep(200);
        if (p->state() != QProcess::Running || Entries(out) == before) {
            ADD_FAILURE() << "the work was not under way\n" << ReadText(history);
            Finish(*p);
            continue;
        }

        const std::string banner = ": End script " + name.toStdString() + ".ftp ****";
        QElapsedTimer ending;
        ending.start();
        ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
        ExpectEndedBySignal(*p, history, banner, SIGTERM, kEndMs, ending);

        // Nothing begun is left; what was there before is as it was.
        EXPECT_EQ(Entries(out), before);
        for (const auto &[file, size] : row.sparse)
            EXPECT_EQ(QFileInfo(folder + "/" + QString::fromStdString(file)).size(), size) << file;
        for (const auto &[file, content] : row.written) {
            // The size first: a replaced file may hold a GiB.
            const QString path = folder + "/" + QString::fromStdString(file);
            const qint64 size = QFileInfo(path).size();
            EXPECT_TRUE(size == static_cast<qint64>(content.size()) && ReadText(path) == content)
                << file << " holds " << size << " bytes";
        }
        QDir(folder).removeRecursively();
    }
}

} // namespace
} // namespace kestrun::runner_test
