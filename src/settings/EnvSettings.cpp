/*
 * Supplies the environment-settings functions with fixed answers: both folders come back empty,
 * every read and write returns false and leaves its output arguments untouched, the log load
 * reports ENV_LOAD_OK, and the font is always Arial at 10 points.
 */
#include "settings/EnvSettings.h"

QString documentFolder()
{
    return QString();
}

QString settingsFolder()
{
    return QString();
}

bool readEnvSetting(const QString &, QString &, const QString &)
{
    return false;
}

bool readUserEnvSetting(const QString &, QString &, const QString &)
{
    return false;
}

bool writeUserEnvSetting(const QString &, const QString &)
{
    return false;
}

bool readWorkingDirectory(QString &)
{
    return false;
}

bool writeWorkingDirectory(const QString &)
{
    return false;
}

int loadUserEnvLog(CONFIG_LOG *)
{
    return ENV_LOAD_OK;
}

bool saveUserEnvLog(const CONFIG_LOG *)
{
    return false;
}

QFont appFont(int)
{
    return QFont(QStringLiteral("Arial"), 10);
}

void setEnvMessageHook(EnvMessageHook) {}

void resetEnvSettingsState() {}
