#include "services/processes/app_exception.h"

#include "common/datetime.h"
#include "common/engine_format.h"
#include "common/paths.h"
#include "common/text.h"

#include <QApplication>
#include <QMessageBox>

#include <fstream>

namespace kestrun {

void TAppException::HandleException(const std::string &message) noexcept
{
    try {
        if (!Trim(ErrorLog).empty() && !HoldsNul(ErrorLog)) {
            std::ofstream log(ErrorLog, std::ios::binary | std::ios::app);
            if (!UserName.empty())
                log << "User: " << UserName << "\r\n";
            log << DateTimeToText(Now()) << "\r\n" << message << "\r\n\r\n";
        }
        if (ShowExcep && qobject_cast<QApplication *>(QCoreApplication::instance()))
            QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(message));
    } catch (...) {
        // The sink is the last stop: nothing may leave it.
    }
}

} // namespace kestrun
