#pragma once

// Settings store: document and settings folders, the key files EnvSettings.ztr and
// UserEnv_VEX.ztr, the logger options file UserEnv_LOG.ztr and the screen-area fonts.

#include <QFont>
#include <QString>

struct CONFIG_LOG;

// Screen areas of appFont.
enum EnvFontArea
{
    FONT_WAVEFORM_SUBWINDOW = 0,
    FONT_MENUBAR_CONTROL_PANEL = 1,
    FONT_REPORT_WINDOW = 2
};

// Codes of loadUserEnvLog (the log format's configuration codes where they meet).
enum EnvLoadCode
{
    ENV_LOAD_OK = 0,
    ENV_LOAD_PARAM_REJECTED = 4,
    ENV_LOAD_NO_FILE = 5,
    ENV_LOAD_TRUNCATED = 6
};

// Resolved afresh at every call; empty when no folder can be used. Separators are native.
QString documentFolder();
// documentFolder() + "Norvane/Lumo/", ending in a native separator.
QString settingsFolder();

bool readEnvSetting(const QString &strKey, QString &strValue, const QString &strDefault);
bool readUserEnvSetting(const QString &strKey, QString &strValue, const QString &strDefault);
// False also when the value was not stored (it contains "[", or the write failed).
bool writeUserEnvSetting(const QString &strKey, const QString &strValue);

// An existing, writable folder, else settingsFolder(); native separators.
bool readWorkingDirectory(QString &strDir);
bool writeWorkingDirectory(const QString &strDir);

// ENV_LOAD_OK also when there is no document folder (nothing changed then). On
// ENV_LOAD_PARAM_REJECTED and ENV_LOAD_TRUNCATED the logger options keep their values.
int loadUserEnvLog(CONFIG_LOG *pConfig);
bool saveUserEnvLog(const CONFIG_LOG *pConfig);

// Area 0 to 2 as configured in EnvSettings.ztr (read once per process); any other
// area gives the default Arial 10 pt.
QFont appFont(int iArea);

// Failure notices of documentFolder(). The settings store has no widgets of its own:
// the program installs a hook that shows them (installEnvSettingsMessages in
// EnvSettingsGui.h); without one they are dropped.
using EnvMessageHook = void (*)(const QString &strTitle, const QString &strText);
void setEnvMessageHook(EnvMessageHook pHook);

// Back to the state at process start: the document folder notice armed again and
// the font list dropped.
void resetEnvSettingsState();
