// The association of script files in temporary XDG folders, read back by
// gio as the desktop reads it; kestrun --associate and --remove-association.
#include "editor_fixture.h"

#include "common/inifile.h"
#include "editor/editor_settings.h"
#include "editor/main_window.h"
#include "editor/message_server.h"
#include "editor/shell_ext.h"
#include "test_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace kestrun::test {

namespace {

QString buildBin() { return QFileInfo(QString(kestrun::test_paths::RunnerPath())).absolutePath(); }

class ShellExtTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CURRENT_DESKTOP"})
            saved_.emplace_back(name, qgetenv(name));
        QDir(root.path()).mkpath("xdgconfig");
        qputenv("XDG_CONFIG_HOME", Path("xdgconfig").toUtf8());
        // Only the user's own folder and the system's MIME database: no
        // desktop entries of this machine take part.
        QDir(root.path()).mkpath("empty");
        qputenv("XDG_DATA_DIRS", (Path("empty") + ":/usr/share").toUtf8());
        // The two programs in a folder with a blank in its name.
        QDir(root.path()).mkpath("my bin");
        folder = Path("my bin").toStdString();
        for (const char *program : {"vorrix", "kestrun"})
            QFile::link(buildBin() + "/" + program, Path("my bin/") + program);
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            GTEST_SKIP() << "gio missing (libglib2.0-bin)";
    }
    void TearDown() override
    {
        for (const auto &[name, value] : saved_)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
        EditorTest::TearDown();
    }

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }
    QString Gio(const QStringList &arguments) const
    {
        QProcess gio;
        gio.setProcessEnvironment(Environment());
        gio.start(QStringLiteral("gio"), arguments);
        gio.waitForFinished(10000);
        return QString::fromUtf8(gio.readAllStandardOutput());
    }
    QString MimeAppsList() const { return QString::fromUtf8(ReadBytes(Path("xdgconfig/mimeapps.list").toStdString())); }

    std::string folder;

private:
    std::vector<std::pair<const char *, QByteArray>> saved_;
};

TEST_F(ShellExtTest, AssociatedScriptsOpenWithTheRunnerAndEditWithTheEditor)
{
    std::string error;
    ASSERT_TRUE(AssociateScriptFiles(folder, error)) << error;

    const QString mime = Gio({"mime", kScriptMimeType});
    EXPECT_TRUE(mime.contains(QStringLiteral("Default application for “text/x-kestrun-script”: vorrix.desktop")))
        << mime.toStdString();
    EXPECT_TRUE(mime.contains(QStringLiteral("\tkestrun.desktop"))) << mime.toStdString();

    const std::string script = Script("job.ftp");
    WriteBytes(script, "LOG hello\r\n");
    const QString info = Gio({"info", "-a", "standard::content-type", QString::fromStdString(script)});
    EXPECT_TRUE(info.contains(QStringLiteral("standard::content-type: text/x-kestrun-script"))) << info.toStdString();

    struct
    {
        TShellExtType kind;
        const char *verb;
        std::string program;
        const char *entry;
    } verbs[] = {
        {setOpen, "", folder + "/vorrix", "vorrix.desktop"},
        {setOther, kEditVerb, folder + "/kestrun", "kestrun.desktop"},
    };
    for (const auto &v : verbs) {
        TShellExt ext;
        ext.ShellExtType = v.kind;
        ext.ExtType = v.verb;
        ASSERT_TRUE(ext.ReadAssociation()) << ext.ErrorText;
        EXPECT_EQ(ext.OpenWith, v.program);
        EXPECT_EQ(ext.ParamString, "%f");
        EXPECT_EQ(ext.FileDescription, "Kestrun FTP Script");
        EXPECT_TRUE(IsAssociatedWith(v.kind, v.verb, ".ftp", v.program));
        const QByteArray desktop = ReadBytes(Path("data/applications/").toStdString() + v.entry);
        EXPECT_TRUE(desktop.contains("Exec=\"" + QByteArray::fromStdString(v.program) + "\" %f\n")) << desktop.data();
    }
    EXPECT_TRUE(ReadBytes(Path("data/applications/vorrix.desktop").toStdString()).contains("NoDisplay=true\n"));
    EXPECT_TRUE(
        ReadBytes(Path("data/applications/kestrun.desktop").toStdString()).contains("Name=Edit with Kestrun\n"));
    const QByteArray package = ReadBytes(Path("data/mime/packages/kestrun.xml").toStdString());
    EXPECT_TRUE(package.contains("<glob pattern=\"*.ftp\"/>"));
    EXPECT_TRUE(package.contains("<sub-class-of type=\"text/plain\"/>"));
}

TEST_F(ShellExtTest, RemoveTakesOnlyItsOwnLinesAndFiles)
{
    const QByteArray foreign = "# kept as it is\n[Default Applications]\ntext/plain=org.example.Editor.desktop\n\n"
                               "[Added Associations]\nimage/png=viewer.desktop;\n"
                               "text/x-kestrun-script=other.desktop;\n";
    WriteBytes(Path("xdgconfig/mimeapps.list").toStdString(), foreign);
    QDir().mkpath(Path("data/applications"));
    WriteBytes(Path("data/applications/other.desktop").toStdString(), "[Desktop Entry]\nType=Application\n");
    std::string error;
    ASSERT_TRUE(AssociateScriptFiles(folder, error)) << error;
    EXPECT_TRUE(MimeAppsList().contains("text/x-kestrun-script=other.desktop;kestrun.desktop;vorrix.desktop;"))
        << MimeAppsList().toStdString();

    ASSERT_TRUE(RemoveScriptAssociation(folder, error)) << error;
    EXPECT_EQ(MimeAppsList().toUtf8(), foreign);
    for (const char *gone :
         {"data/mime/packages/kestrun.xml", "data/applications/vorrix.desktop", "data/applications/kestrun.desktop"})
        EXPECT_FALSE(QFileInfo::exists(Path(gone))) << gone;
    EXPECT_TRUE(QFileInfo::exists(Path("data/applications/other.desktop")));
    EXPECT_FALSE(Gio({"mime", kScriptMimeType}).contains("vorrix.desktop"));
}

TEST_F(ShellExtTest, ReadingWithoutAnAssociationFails)
{
    TShellExt ext;
    EXPECT_FALSE(ext.ReadAssociation());
    EXPECT_FALSE(ext.ErrorText.empty());
    std::string error;
    // Nothing of ours to remove: no error.
    EXPECT_TRUE(RemoveScriptAssociation(folder, error)) << error;
}

TEST_F(ShellExtTest, TheEditorNeverAssociatesAtItsStartOnlyWhenAsked)
{
    auto window = std::make_unique<TfrmMain>(std::nullopt, &prompts);
    window->RunStartup();
    EXPECT_FALSE(QFileInfo::exists(Path("data/mime/packages/kestrun.xml")));
    EXPECT_FALSE(QFileInfo::exists(Path("xdgconfig/mimeapps.list")));
    EXPECT_FALSE(TIniFile(EditorIniFileName()).ReadBool("System", "Files Associated", false));
}

struct Outcome
{
    int exitCode = -1;
    QByteArray out, err;
};

TEST_F(ShellExtTest, TheCommandLineAssociatesAndRemovesWithoutAWindow)
{
    auto run = [&](const QString &option) {
        QProcess process;
        process.setProcessEnvironment(Environment());
        process.start(buildBin() + "/kestrun", {option});
        Outcome outcome;
        if (!process.waitForFinished(20000)) {
            process.kill();
            ADD_FAILURE() << "kestrun did not end";
            return outcome;
        }
        outcome = {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
        return outcome;
    };
    Outcome associated = run(QStringLiteral("--associate"));
    EXPECT_EQ(associated.exitCode, 0) << associated.err.toStdString();
    EXPECT_EQ(associated.out, QByteArray(kAssociatedMessage) + "\n");
    // The program's own settings file: kestrun.ini.
    EXPECT_TRUE(TIniFile(AppletIniFileName()).ReadBool("System", "Files Associated", false));
    // The runner beside the program that was started.
    EXPECT_TRUE(IsAssociatedWith(setOpen, "", ".ftp", buildBin().toStdString() + "/vorrix"));

    Outcome removed = run(QStringLiteral("--remove-association"));
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_EQ(removed.out, QByteArray(kRemovedMessage) + "\n");
    EXPECT_FALSE(QFileInfo::exists(Path("data/applications/vorrix.desktop")));

    // A data folder that is a file: the failure's text, exit 1.
    WriteBytes(Path("blocked").toStdString(), "");
    qputenv("XDG_DATA_HOME", Path("blocked").toUtf8());
    Outcome failed = run(QStringLiteral("--associate"));
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.err.startsWith("kestrun: Unable to write changes")) << failed.err.toStdString();
}

} // namespace

} // namespace kestrun::test
