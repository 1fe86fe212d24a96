#pragma once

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

    // Replaces the first entry of the key, or appends one. Silent no-op when the
    // file does not exist or the value contains "[". The file is replaced atomically.
    void writeKey(const QString &strKey, const QString &strValue);

    QString fileName() const { return strFileName; }

private:
    QString strFileName;
};
