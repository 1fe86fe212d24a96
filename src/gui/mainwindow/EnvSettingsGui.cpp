#include "gui/mainwindow/EnvSettingsGui.h"

#include "core/settings/EnvSettings.h"
#include "gui/dialogs/ZtMessageBox.h"

#include <QCoreApplication>
#include <QThread>

namespace {

void showEnvMessage(const QString &strTitle, const QString &strText)
{
    QCoreApplication *pApp = QCoreApplication::instance();
    if (!pApp)
        return;
    // Widgets live on the GUI thread only; a notice raised elsewhere is shown there.
    if (QThread::currentThread() != pApp->thread()) {
        QMetaObject::invokeMethod(
            pApp, [strTitle, strText]() { showMessageBox(strTitle, strText, ZT_ICON_WARNING, nullptr); },
            Qt::QueuedConnection);
        return;
    }
    showMessageBox(strTitle, strText, ZT_ICON_WARNING, nullptr);
}

} // namespace

void installEnvSettingsMessages()
{
    setEnvMessageHook(showEnvMessage);
}
