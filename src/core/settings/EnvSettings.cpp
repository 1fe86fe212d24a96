/*
 * Resolves the document folder from EnvConfig.ztr in the current directory, then the system
 * Documents folder, then a folder in home. The key files sit under SETTINGS_SUBFOLDER inside it
 * and are read and written through SectionKeyFile. Every read or write resolves the folder again,
 * so the notice hook set by setEnvMessageHook can fire from any of them. The fonts are the only
 * cached state: they are read once and kept in glstFont under gFontMutex until
 * resetEnvSettingsState().
 */
#include "core/settings/EnvSettings.h"

#include "core/logfile/LogFormat.h"
#include "core/params/ValueFormat.h"
#include "core/settings/SectionKeyFile.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QStandardPaths>

#include <atomic>

namespace {

const char *const ENV_CONFIG_FILE = "EnvConfig.ztr";
const char *const SETTINGS_SUBFOLDER = "/Norvane/Lumo/";
const char *const FALLBACK_DOCUMENT_FOLDER = "Norvane_DocumentFolder";

// Screen-area font keys of EnvSettings.ztr, by area.
const char *const FONT_KEYS[] = { "Waveform Subwindow", "Menubar and Control Panel", "Report Window" };

// Cleared after the first read of an existing EnvConfig.ztr, so its unreachable-folder notice
// appears at most once until resetEnvSettingsState().
std::atomic<bool> gfFolderNoticeArmed { true };
// Atomic so the hook can be swapped while another thread resolves a folder; null drops the
// notices.
std::atomic<EnvMessageHook> gpMessageHook { nullptr };

QMutex gFontMutex;
QList<QFont> glstFont;

QString tr(const char *pText)
{
    return QCoreApplication::translate("EnvSettings", pText);
}

void notify(const QString &strTitle, const QString &strText)
{
    if (const EnvMessageHook pHook = gpMessageHook.load())
        pHook(strTitle, strText);
}

// Either separator in, native separators out, runs collapsed to one.
QString collapseSeparators(const QString &strPath)
{
    QString strResult;
    strResult.reserve(strPath.size());
    for (QChar c : strPath) {
        if (c == QLatin1Char('\\'))
            c = QLatin1Char('/');
        // Example: C:\a\\b//c becomes C:/a/b/c before the native conversion; a leading double
        // separator collapses to one as well.
        if (c == QLatin1Char('/') && strResult.endsWith(c))
            continue;
        strResult += c;
    }
    return QDir::toNativeSeparators(strResult);
}

bool makeFolder(const QString &strFolder)
{
    // An existing folder is accepted without touching it; otherwise mkpath creates every missing
    // level.
    return QDir(strFolder).exists() || QDir().mkpath(strFolder);
}

// The folder named by EnvConfig.ztr in the current directory; empty when absent or unusable.
QString configuredDocumentFolder()
{
    // A relative name, so it is looked up in the process's current directory.
    if (!QFile::exists(QLatin1String(ENV_CONFIG_FILE)))
        return QString();

    QString strFolder;
    SectionKeyFile keyFile;
    // Bound read-only, so this never creates the file; the exists() check above has already
    // returned when it is absent.
    keyFile.bindFile(QLatin1String(ENV_CONFIG_FILE), true);
    QString strValue;
    if (keyFile.readKey(QStringLiteral("DocumentFolder"), strValue, QString()) == 0) {
        // Trailing separators are stripped first, so a value made only of separators leaves
        // nothing and is not used.
        while (strValue.endsWith(QLatin1Char('\\')) || strValue.endsWith(QLatin1Char('/')))
            strValue.chop(1);
        if (!strValue.isEmpty()) {
            strFolder = QString(strValue).replace(QLatin1Char('\\'), QLatin1Char('/'));
            if (!makeFolder(strFolder)) {
                if (gfFolderNoticeArmed.load())
                    notify(tr("Config File Read Failed"),
                        tr("The document folder named in the configuration file cannot be reached."));
                strFolder.clear();
            }
        }
    }
    // Disarmed whether or not the folder worked, so later failures stay silent too.
    gfFolderNoticeArmed = false;
    return strFolder;
}

// Path of a file in the settings folder; empty without a document folder.
QString settingsFile(const char *pName)
{
    // Resolves the whole folder chain again, so every key access may create folders or show a
    // notice.
    const QString strFolder = documentFolder();
    if (strFolder.isEmpty())
        return QString();
    return QDir::toNativeSeparators(strFolder + QLatin1String(SETTINGS_SUBFOLDER) + QLatin1String(pName));
}

// Binds a key file of the settings folder, creating it (and the folder) when missing.
bool bindSettingsFile(SectionKeyFile &keyFile, const char *pName)
{
    const QString strFile = settingsFile(pName);
    // bindFile with readOnly false creates the file and its folders; without a document folder
    // this fails before that step.
    return !strFile.isEmpty() && keyFile.bindFile(strFile, false) == 0;
}

bool readKeyOf(const char *pName, const QString &strKey, QString &strValue, const QString &strDefault)
{
    SectionKeyFile keyFile;
    // False when the file cannot be bound or the key is absent; in the second case strValue holds
    // strDefault.
    return bindSettingsFile(keyFile, pName) && keyFile.readKey(strKey, strValue, strDefault) == 0;
}

bool writeKeyOf(const char *pName, const QString &strKey, const QString &strValue)
{
    SectionKeyFile keyFile;
    // writeKey rejects values containing "[" and otherwise rewrites the whole file.
    return bindSettingsFile(keyFile, pName) && keyFile.writeKey(strKey, strValue);
}

bool isWritableFolder(const QString &strPath)
{
    // Backslashes become slashes, so a stored Windows-style path is still checked.
    const QFileInfo info(QString(strPath).replace(QLatin1Char('\\'), QLatin1Char('/')));
    return !strPath.isEmpty() && info.isDir() && info.isWritable();
}

QFont defaultFont()
{
    return QFont(QStringLiteral("Arial"), 10);
}

} // namespace

QString documentFolder()
{
    QString strFolder = configuredDocumentFolder();
    if (strFolder.isEmpty())
        strFolder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Reached only when the system gives no Documents folder; unlike the configured-folder notice,
    // this one is not limited to once.
    if (strFolder.isEmpty()) {
        strFolder = QDir::home().filePath(QLatin1String(FALLBACK_DOCUMENT_FOLDER));
        if (!makeFolder(strFolder)) {
            notify(tr("Directory not found"),
                tr("Unable to access the document folder; settings may not be loaded or saved."));
            strFolder.clear();
        }
    }
    // Applied to the result of every branch, so separators are native and never doubled; an empty
    // folder stays empty.
    return collapseSeparators(strFolder);
}

QString settingsFolder()
{
    const QString strSystemEnv
        = documentFolder() + QLatin1String(SETTINGS_SUBFOLDER) + QStringLiteral("SystemEnv.ztr");
    // The folder part of a file path inside the settings folder, as PathDir gives it.
    return PathDir(strSystemEnv);
}

bool readEnvSetting(const QString &strKey, QString &strValue, const QString &strDefault)
{
    return readKeyOf("EnvSettings.ztr", strKey, strValue, strDefault);
}

bool readUserEnvSetting(const QString &strKey, QString &strValue, const QString &strDefault)
{
    return readKeyOf("UserEnv_VEX.ztr", strKey, strValue, strDefault);
}

bool writeUserEnvSetting(const QString &strKey, const QString &strValue)
{
    return writeKeyOf("UserEnv_VEX.ztr", strKey, strValue);
}

bool readWorkingDirectory(QString &strDir)
{
    SectionKeyFile keyFile;
    if (!bindSettingsFile(keyFile, "EnvSettings.ztr"))
        return false;
    const QString strSettingsFolder = settingsFolder();
    QString strValue;
    // The return code is ignored: a missing key yields the settings folder, and the writability
    // check below catches unusable values.
    keyFile.readKey(QStringLiteral("Working Directory"), strValue, strSettingsFolder);
    if (!isWritableFolder(strValue))
        strValue = strSettingsFolder;
    strDir = PathNormalize(strValue);
    // True even when the stored value was replaced by the settings folder; false only when
    // EnvSettings.ztr cannot be bound.
    return true;
}

bool writeWorkingDirectory(const QString &strDir)
{
    return writeKeyOf("EnvSettings.ztr", QStringLiteral("Working Directory"), strDir);
}

int loadUserEnvLog(CONFIG_LOG *pConfig)
{
    const QString strFile = settingsFile("UserEnv_LOG.ztr");
    // Having nothing to load counts as success, and *pConfig is left untouched.
    if (strFile.isEmpty() || !pConfig)
        return ENV_LOAD_OK;
    QFile file(strFile);
    if (!file.open(QIODevice::ReadOnly))
        return ENV_LOAD_NO_FILE;
    QDataStream ds(&file);
    // Passes on readLogConfig's own result code unchanged.
    return readLogConfig(*pConfig, ds, true);
}

bool saveUserEnvLog(const CONFIG_LOG *pConfig)
{
    const QString strFile = settingsFile("UserEnv_LOG.ztr");
    if (strFile.isEmpty() || !pConfig)
        return false;
    // The folder is made by the key files; a missing one means the settings are unusable.
    if (!QFileInfo(strFile).absoluteDir().exists())
        return false;

    // The options are serialised into memory first, so a failed serialisation never reaches the
    // file.
    QByteArray baContent;
    QDataStream ds(&baContent, QIODevice::WriteOnly);
    if (!writeLogConfig(*pConfig, ds, true) || ds.status() != QDataStream::Ok)
        return false;
    // The file is replaced whole through a temporary file, never edited in place.
    return SectionKeyFile::replaceFile(strFile, baContent);
}

QFont appFont(int iArea)
{
    // Checked before the cache, so an out-of-range area never indexes the three-entry list.
    if (iArea < FONT_WAVEFORM_SUBWINDOW || iArea > FONT_REPORT_WINDOW)
        return defaultFont();

    {
        QMutexLocker lock(&gFontMutex);
        if (!glstFont.isEmpty())
            return glstFont.at(iArea);
    }

    // Built without the lock: reading the file may show a notice, whose event
    // loop may ask for a font again.
    QList<QFont> lstFont;
    for (const char *pKey : FONT_KEYS) {
        QFont font = defaultFont();
        QString strFont;
        if (readEnvSetting(QLatin1String(pKey), strFont, QString()) && !strFont.isEmpty()) {
            // Parsed into a copy, so a string that fromString rejects leaves the default Arial 10
            // in place.
            QFont stored = font;
            if (stored.fromString(strFont))
                font = stored;
        }
        lstFont.append(font);
    }

    QMutexLocker lock(&gFontMutex);
    // Another thread may have filled the list in the meantime; the first list stored wins and this
    // one is dropped.
    if (glstFont.isEmpty())
        glstFont = lstFont;
    return glstFont.at(iArea);
}

void setEnvMessageHook(EnvMessageHook pHook)
{
    // Applies from the next notice on; nullptr silences them.
    gpMessageHook = pHook;
}

void resetEnvSettingsState()
{
    // Lets the next configured-folder failure notify again, and makes the next appFont call reread
    // EnvSettings.ztr.
    gfFolderNoticeArmed = true;
    QMutexLocker lock(&gFontMutex);
    glstFont.clear();
}
