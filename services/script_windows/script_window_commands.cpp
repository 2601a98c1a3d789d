// The script window commands. The windows never wait for a person, so they
// are real widgets also without a display and the run goes on at once.
// Failures only clear the success flag, except the two a script cannot see
// coming (a window number out of range, a full kind of slot), which also say
// why in the log.

#include "services/script_windows/script_window_commands.h"

#include "common/text.h"
#include "common/tick_count.h"
#include "engine/arguments.h"
#include "engine/command_table.h"
#include "engine/script_engine.h"
#include "engine/value.h"
#include "services/script_windows/script_window.h"
#include "services/service_commands.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include <array>
#include <optional>

namespace kestrun {

namespace {

constexpr int kWindowCount = 10;

// The engine's windows: a child of the engine, so they go when it goes.
class TScriptWindows : public QObject
{
public:
    static TScriptWindows &Of(TScriptKestrun &engine)
    {
        return engine.FamilyState<TScriptWindows>(
            "script-windows", [&engine] { return std::unique_ptr<TScriptWindows>(new TScriptWindows(engine)); });
    }
    ~TScriptWindows() override
    {
        for (TMessageForm *&form : Forms) {
            delete form;
            form = nullptr;
        }
    }
    // Element 0 is never used, so a window number indexes directly.
    std::array<TMessageForm *, kWindowCount + 1> Forms{};

private:
    explicit TScriptWindows(TScriptKestrun &engine)
        : QObject(&engine)
    { }
};

std::optional<int> integerOf(const std::string &text)
{
    int32_t value = 0;
    if (!TextToInt(text, value))
        return std::nullopt;
    return value;
}

// The window number a command names: 1 when it is missing or no number; 0
// (with the error line) when it lies outside 1 to 10.
int windowNumber(TScriptKestrun &e, const std::string &text)
{
    const int number = integerOf(text).value_or(1);
    if (number >= 1 && number <= kWindowCount)
        return number;
    e.SetSuccess(false);
    e.AddLogLine(lkError, "   ---> Error: Script window number must be 1 to 10: " + text);
    return 0;
}

std::vector<std::string> parameters(const TExecContext &ctx)
{
    std::vector<std::string> list;
    SplitTokenList(ctx.Rest, list, true);
    return list;
}

std::string parameter(const std::vector<std::string> &list, size_t index)
{
    return index < list.size() ? list[index] : std::string();
}

std::optional<int> integerParameter(const std::vector<std::string> &list, size_t index)
{
    if (index >= list.size())
        return std::nullopt;
    return integerOf(list[index]);
}

// The window of the command's number; null (success cleared) when the number
// is out of range or free.
TMessageForm *usedWindow(TScriptKestrun &e, const std::string &numberText)
{
    const int number = windowNumber(e, numberText);
    if (number == 0)
        return nullptr;
    TMessageForm *form = TScriptWindows::Of(e).Forms[number];
    if (!form)
        e.SetSuccess(false);
    return form;
}

// The free entry for a new window, null (success cleared) when taken.
TMessageForm **freeEntry(TScriptKestrun &e, const std::string &numberText)
{
    const int number = windowNumber(e, numberText);
    if (number == 0)
        return nullptr;
    TMessageForm *&entry = TScriptWindows::Of(e).Forms[number];
    if (entry) {
        e.SetSuccess(false);
        return nullptr;
    }
    return &entry;
}

void showAndRaise(TScriptKestrun &e, TMessageForm &form)
{
    form.setWindowTitle(QString::fromStdString(e.GetVariable("DIALOGCAPTION")));
    form.ShowInFront();
}

void showInfo(TScriptKestrun &e, TExecContext &ctx)
{
    TMessageForm **entry = freeEntry(e, ctx.SecondArgument);
    if (!entry)
        return;
    try {
        auto *form = new TMessageForm;
        *entry = form;
        form->FKeepBorder = false;
        form->SetMemoText(ctx.FirstArgument);
        showAndRaise(e, *form);
        e.SetSuccess(true);
    } catch (const std::exception &) {
        e.SetSuccess(false);
    }
}

void hideInfo(TScriptKestrun &e, TExecContext &ctx)
{
    const int number = windowNumber(e, ctx.FirstArgument);
    if (number == 0)
        return;
    TMessageForm *&entry = TScriptWindows::Of(e).Forms[number];
    if (!entry) {
        e.SetSuccess(false);
        return;
    }
    entry->hide();
    delete entry;
    entry = nullptr;
    e.SetSuccess(true);
}

void createWindow(TScriptKestrun &e, TExecContext &ctx)
{
    const std::vector<std::string> list = parameters(ctx);
    TMessageForm **entry = freeEntry(e, parameter(list, 1));
    if (!entry)
        return;
    try {
        auto *form = new TMessageForm;
        *entry = form;
        form->FreeMemo();
        form->SetCentred(false);
        if (list.size() > 2)
            form->setWindowTitle(QString::fromStdString(list[2]));
        const std::optional<int> left = integerParameter(list, 3);
        const std::optional<int> top = integerParameter(list, 4);
        if (left)
            form->MoveFrameTo(*left, form->pos().y());
        if (top)
            form->MoveFrameTo(form->pos().x(), *top);
        if (!left || !top)
            form->SetCentred(true);
        if (const std::optional<int> width = integerParameter(list, 5))
            form->SetClientWidth(*width);
        if (const std::optional<int> height = integerParameter(list, 6))
            form->SetClientHeight(*height);
        e.SetSuccess(true);
    } catch (const std::exception &) {
        e.SetSuccess(false);
    }
}

void showWindow(TScriptKestrun &e, TExecContext &ctx)
{
    TMessageForm *form = usedWindow(e, parameter(parameters(ctx), 1));
    if (!form)
        return;
    showAndRaise(e, *form);
    e.SetSuccess(true);
}

// The common start of the three add commands: the parameters, the window
// and a free slot of the control's kind.
struct TAddFrame
{
    std::vector<std::string> List;
    TMessageForm *Form = nullptr;
    int Slot = 0;
};

// False (success cleared) when the window is free or holds twenty controls
// of the kind; the full kind also says so in the log.
bool beginAdd(TScriptKestrun &e, const TExecContext &ctx, int kind, TAddFrame &frame)
{
    frame.List = parameters(ctx);
    const std::string numberText = parameter(frame.List, 1);
    frame.Form = usedWindow(e, numberText);
    if (!frame.Form)
        return false;
    frame.Slot = frame.Form->FindFreeSlot(kind);
    if (frame.Slot != 0)
        return true;
    const char *what = kind == TMessageForm::skButton ? "buttons"
        : kind == TMessageForm::skLabel               ? "labels"
                                                      : "pictures";
    e.SetSuccess(false);
    e.AddLogLine(lkError,
                 "   ---> Error: Script window " + std::to_string(integerOf(numberText).value_or(1)) + " holds 20 " +
                     what + " already");
    return false;
}

// Left and top, each set on its own when it is a number.
void moveControl(QWidget &control, const std::vector<std::string> &list)
{
    if (const std::optional<int> left = integerParameter(list, 3))
        control.move(*left, control.y());
    if (const std::optional<int> top = integerParameter(list, 4))
        control.move(control.x(), *top);
}

// The position, then width and height, each on its own; true when both sizes
// were numbers.
bool placeControl(QWidget &control, const std::vector<std::string> &list)
{
    moveControl(control, list);
    const std::optional<int> width = integerParameter(list, 5);
    const std::optional<int> height = integerParameter(list, 6);
    if (width)
        control.resize(*width, control.height());
    if (height)
        control.resize(control.width(), *height);
    return width && height;
}

void addButton(TScriptKestrun &e, TExecContext &ctx)
{
    TAddFrame frame;
    if (!beginAdd(e, ctx, TMessageForm::skButton, frame))
        return;
    auto *button = new QPushButton(frame.Form);
    frame.Form->FButtons[frame.Slot] = button;
    button->resize(TMessageForm::kButtonWidth, TMessageForm::kButtonHeight);
    if (frame.List.size() > 2)
        button->setText(QString::fromStdString(frame.List[2]));
    placeControl(*button, frame.List);
    button->show();
    e.SetSuccess(true);
}

void addImage(TScriptKestrun &e, TExecContext &ctx)
{
    TAddFrame frame;
    if (!beginAdd(e, ctx, TMessageForm::skImage, frame))
        return;
    // Resolved before the control exists: a refused name adds nothing.
    const bool named = frame.List.size() > 2;
    const std::string path = named ? e.ExpandLocalPath(frame.List[2]) : std::string();
    auto *image = new TImageControl(frame.Form);
    frame.Form->FImages[frame.Slot] = image;
    if (named)
        image->LoadFromFile(path);
    if (!placeControl(*image, frame.List))
        image->SetAutoSize(true);
    image->show();
    e.SetSuccess(true);
}

// A label name the window does not hold yet; the refusal text when the name
// cannot be used.
std::string nameRefusal(const TMessageForm &form, const std::string &name)
{
    if (!TMessageForm::IsValidComponentName(name))
        return "'" + name + "' is not a valid component name";
    if (form.FindControl(name))
        return "A component named " + name + " already exists";
    return {};
}

void addLabel(TScriptKestrun &e, TExecContext &ctx)
{
    TAddFrame frame;
    if (!beginAdd(e, ctx, TMessageForm::skLabel, frame))
        return;
    std::vector<std::string> &list = frame.List;
    TMessageForm *form = frame.Form;
    const int slot = frame.Slot;
    list.resize(std::max<size_t>(list.size(), 6));

    std::string name = Trim(list[5]);
    if (name.empty())
        name = "_lbl" + std::to_string(TickCountMs());
    if (const std::string refusal = nameRefusal(*form, name); !refusal.empty()) {
        e.AddLogLine(lkOutput, refusal);
        // Labels added within one millisecond would share the tick count;
        // the next free number keeps each of them named and shown.
        int64_t tick = TickCountMs();
        do
            name = "lbl" + std::to_string(tick++);
        while (form->FindControl(name));
    }
    e.AddLogLine(lkOutput, name);

    auto *label = new QLabel(form);
    form->FLabels[slot] = label;
    label->setObjectName(QString::fromStdString(name));
    label->setAutoFillBackground(false);
    label->setText(QString::fromStdString(list[2]));
    label->adjustSize();
    moveControl(*label, list);
    label->show();
    e.SetSuccess(true);
}

void changeInfo(TScriptKestrun &e, TExecContext &ctx)
{
    e.SetSuccess(true);
    TMessageForm *form = usedWindow(e, ctx.SecondArgument);
    if (!form)
        return;
    if (!form->Memo1) {
        e.SetSuccess(false);
        return;
    }
    form->SetMemoText(ctx.FirstArgument);
}

void setControlText(TMessageForm &form, QWidget &control, const std::string &text)
{
    if (&control == form.Memo1) {
        form.SetMemoText(text);
    } else if (auto *label = qobject_cast<QLabel *>(&control)) {
        label->setText(QString::fromStdString(text));
        label->adjustSize();
    }
}

void changeLabel(TScriptKestrun &e, TExecContext &ctx)
{
    const std::vector<std::string> list = parameters(ctx);
    TMessageForm *form = usedWindow(e, parameter(list, 1));
    if (!form)
        return;
    const size_t count = list.size() - 1;
    if (count < 4)
        return;
    if (count == 4) {
        e.SetSuccess(false);
        return;
    }
    QWidget *control = form->FindControl(list[5]);
    if (!control)
        return;
    setControlText(*form, *control, list[2]);
    const std::optional<int> left = integerOf(list[3]);
    if (!left) {
        e.SetSuccess(false);
        return;
    }
    control->move(*left, control->y());
    const std::optional<int> top = integerOf(list[4]);
    if (!top) {
        e.SetSuccess(false);
        return;
    }
    control->move(control->x(), *top);
    e.SetSuccess(true);
}

template <void (TMessageForm::*Free)()>
void clearControls(TScriptKestrun &e, TExecContext &ctx)
{
    if (TMessageForm *form = usedWindow(e, parameter(parameters(ctx), 1)))
        (form->*Free)();
}

constexpr TCommandEntry kScriptWindowCommands[] = {
    {cmdShowInfo, showInfo},
    {cmdHideInfo, hideInfo},
    {cmdHideWindow, hideInfo},
    {cmdCreateWindow, createWindow},
    {cmdShowWindow, showWindow},
    {cmdAddButton, addButton},
    {cmdAddLabel, addLabel},
    {cmdAddImage, addImage},
    {cmdChangeInfo, changeInfo},
    {cmdChangeLabel, changeLabel},
    {cmdClearWindow, clearControls<&TMessageForm::FreeAllControls>},
    {cmdClearWindowLabels, clearControls<&TMessageForm::FreeLabels>},
    {cmdClearWindowImages, clearControls<&TMessageForm::FreeImages>},
    {cmdClearWindowButtons, clearControls<&TMessageForm::FreeButtons>},
};

} // namespace

TMessageForm *ScriptWindow(TScriptKestrun &engine, int number)
{
    if (number < 1 || number > kWindowCount)
        return nullptr;
    return TScriptWindows::Of(engine).Forms[number];
}

void RegisterScriptWindowCommands() { RegisterCommands(kScriptWindowCommands); }

} // namespace kestrun
