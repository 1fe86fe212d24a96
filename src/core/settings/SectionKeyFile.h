#pragma once

#include <QByteArray>
#include <QString>

// A small text file of entries "[key]\r\nvalue;\r\n". Every call opens the file
// anew; nothing is cached. Keys are matched exactly; the first occurrence wins.
class SectionKeyFile
{
public:
    SectionKeyFile() = default;

    // 0 when the file is usable, 1 otherwise. Without readOnly a missing file
    // (and its folder) is created empty; with readOnly only the folder is.
    int bindFile(const QString &strFileName, bool fReadOnly);

    // 0 when found (strValue holds the value); 1 when not found (strValue =
    // strDefault) or when the file cannot be opened (strValue unchanged).
    int readKey(const QString &strKey, QString &strValue, const QString &strDefault) const;

    // Replaces the first entry of the key, or appends one; the file is replaced
    // atomically. False, with the file untouched, when the file does not exist,
    // the value contains "[" or the new content cannot be written.
    bool writeKey(const QString &strKey, const QString &strValue);

    QString fileName() const { return strFileName; }

    // Writes the content to a temporary file beside the target and renames it over
    // the target, so that a crash or a full disk never leaves half a file.
    static bool replaceFile(const QString &strFileName, const QByteArray &baContent);

private:
    QString strFileName;
};
