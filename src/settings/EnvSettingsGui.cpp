/*
 * Routes the environment settings' messages to a warning message box by installing showEnvMessage
 * as their hook.
 */
#include "settings/EnvSettingsGui.h"

#include "settings/EnvSettings.h"
#include "widgets/ZtMessageBox.h"

namespace {

void showEnvMessage(const QString &strTitle, const QString &strText)
{
    showMessageBox(strTitle, strText, ZT_ICON_WARNING, nullptr);
}

} // namespace

void installEnvSettingsMessages()
{
    setEnvMessageHook(showEnvMessage);
}
