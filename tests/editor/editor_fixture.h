#pragma once
// The editor's tests: settings, data and scripts in a temporary folder, and
// prompts answered from a list the test gives.
#include "editor/editor_prompts.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kestrun::test {

// Every question is recorded; answers come from the queues, and a question
// nobody prepared an answer for fails the test and takes the cancelling answer.
class TScriptedPrompts : public TEditorPrompts
{
public:
    std::deque<TPromptAnswer> Answers;
    std::deque<QString> SaveNames; // a name per save dialog; empty = cancel
    std::deque<int> SaveFilters;   // the filter chosen per save dialog (default 0)
    std::deque<QString> OpenNames;
    std::vector<QString> Questions;
    std::vector<QString> Errors;
    std::vector<QString> Informations;
    std::vector<QString> Warnings;
    std::vector<TFileDialogRequest> SaveRequests;
    // Runs while a question is open, before it is answered: what a person's
    // desktop may do meanwhile (the real box waits in an event loop).
    std::function<void(const QString &question)> WhileAsked;

    TPromptAnswer AskYesNoCancel(const QString &text) override { return Next(text); }
    bool AskYesCancel(const QString &text) override { return Next(text) == TPromptAnswer::Yes; }
    bool AskYesNo(const QString &text) override { return Next(text) == TPromptAnswer::Yes; }
    void ShowError(const QString &text) override { Errors.push_back(text); }
    void ShowInformation(const QString &text) override { Informations.push_back(text); }
    void ShowWarning(const QString &text) override { Warnings.push_back(text); }
    bool AskSaveFileName(TFileDialogRequest &request) override
    {
        SaveRequests.push_back(request);
        if (SaveNames.empty()) {
            ADD_FAILURE() << "unexpected save dialog";
            return false;
        }
        request.ChosenPath = SaveNames.front();
        SaveNames.pop_front();
        request.FilterIndex = 0;
        if (!SaveFilters.empty()) {
            request.FilterIndex = SaveFilters.front();
            SaveFilters.pop_front();
        }
        return !request.ChosenPath.isEmpty();
    }
    bool AskOpenFileName(TFileDialogRequest &request) override
    {
        if (OpenNames.empty())
            return false;
        request.ChosenPath = OpenNames.front();
        OpenNames.pop_front();
        return !request.ChosenPath.isEmpty();
    }

private:
    TPromptAnswer Next(const QString &text)
    {
        Questions.push_back(text);
        if (WhileAsked)
            WhileAsked(text);
        if (Answers.empty()) {
            ADD_FAILURE() << "unexpected question: " << text.toStdString();
            return TPromptAnswer::Cancel;
        }
        const TPromptAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
};

// Root writes into read-only files and folders by its capability to
// override file modes; this thread gives it up for as long as it lives.
class NoModeOverride
{
public:
    NoModeOverride()
    {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~NoModeOverride()
    {
        if (lowered_)
            ::syscall(SYS_capset, &header_, saved_);
    }
    NoModeOverride(const NoModeOverride &) = delete;
    NoModeOverride &operator=(const NoModeOverride &) = delete;
    bool Active() const { return lowered_ || ::geteuid() != 0; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// KESTRUN_CONFIG_DIR and XDG_DATA_HOME in a temporary folder while it lives.
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        saveEnv("KESTRUN_CONFIG_DIR");
        saveEnv("XDG_DATA_HOME");
        QDir(root.path()).mkpath("config");
        QDir(root.path()).mkpath("data");
        QDir(root.path()).mkpath("scripts");
        qputenv("KESTRUN_CONFIG_DIR", Path("config").toUtf8());
        qputenv("XDG_DATA_HOME", Path("data").toUtf8());
    }
    void TearDown() override
    {
        for (const auto &[name, value] : savedEnv_) {
            if (value)
                qputenv(name.c_str(), QByteArray::fromStdString(*value));
            else
                qunsetenv(name.c_str());
        }
    }

    QString Path(const QString &relative) const { return root.path() + "/" + relative; }
    std::string Script(const std::string &name) const { return Path("scripts/").toStdString() + name; }
    // A script of the scripts folder with the bytes given; its path.
    std::string NewScript(const std::string &name, const QByteArray &bytes = "LOG hello\r\n") const
    {
        const std::string path = Script(name);
        WriteBytes(path, bytes);
        return path;
    }

    static void WriteBytes(const std::string &path, const QByteArray &bytes)
    {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray ReadBytes(const std::string &path)
    {
        QFile file(QString::fromStdString(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    TScriptedPrompts prompts;

private:
    void saveEnv(const char *name)
    {
        const char *value = std::getenv(name);
        savedEnv_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

} // namespace kestrun::test
