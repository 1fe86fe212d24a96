/*
 * Reads and writes "[key]" entries of a small text file, one whole-file pass per call. bindFile
 * records the name and makes sure the file exists, and readKey scans a fresh read for the first
 * tag. writeKey rebuilds the text and hands it to replaceFile, which swaps it in through
 * QSaveFile.
 */
#include "core/settings/SectionKeyFile.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

int SectionKeyFile::bindFile(const QString &strFileName, bool fReadOnly)
{
    // Stored before any check, so later calls use this name even when binding fails.
    this->strFileName = strFileName;

    QFile file(strFileName);
    if (file.open(QIODevice::ReadOnly))
        return 0;

    const int iSlash = strFileName.lastIndexOf(QLatin1Char('/'));
    // A slash at index 0 is the root, which needs no creating; a name without a slash refers to
    // the current directory.
    if (iSlash > 0) {
        const QString strFolder = strFileName.left(iSlash);
        if (!QDir(strFolder).exists())
            QDir().mkpath(strFolder);
    }
    if (fReadOnly)
        return 1;
    // Append: an existing file that merely could not be read is never emptied.
    return file.open(QIODevice::WriteOnly | QIODevice::Append) ? 0 : 1;
}

int SectionKeyFile::readKey(const QString &strKey, QString &strValue, const QString &strDefault) const
{
    QFile file(strFileName);
    if (!file.open(QIODevice::ReadWrite))
        return 1;
    // Closed right after reading, so nothing stays open between calls.
    const QByteArray baText = file.readAll();
    file.close();

    // The tag is matched as raw UTF-8 bytes with its brackets, so "[ab]" never matches the key
    // "a".
    const QByteArray baTag = QStringLiteral("[%1]").arg(strKey).toUtf8();
    const int iTag = baText.indexOf(baTag);
    if (iTag < 0) {
        strValue = strDefault;
        return 1;
    }

    // Skip the one character after "]" (normally CR), then every CR and LF.
    int i = iTag + baTag.size();
    if (i < baText.size()) {
        ++i;
        // UTF-8 continuation bytes (10xxxxxx) are skipped as well, so a multi-byte character is
        // skipped whole.
        while (i < baText.size() && (quint8(baText.at(i)) & 0xC0) == 0x80)
            ++i;
    }
    while (i < baText.size() && (baText.at(i) == '\r' || baText.at(i) == '\n'))
        ++i;

    // A value without ";" runs to the end of the file.
    int iEnd = baText.indexOf(';', i);
    if (iEnd < 0)
        iEnd = baText.size();
    strValue = QString::fromUtf8(baText.mid(i, iEnd - i));
    return 0;
}

bool SectionKeyFile::writeKey(const QString &strKey, const QString &strValue)
{
    // No escaping exists, so a "[" would start a false entry on the next read.
    if (strValue.contains(QLatin1Char('[')))
        return false;

    QFile file(strFileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QString strText = QString::fromUtf8(file.readAll());
    file.close();

    const QString strEntry = QStringLiteral("[%1]\r\n%2;\r\n").arg(strKey, strValue);
    // Searched in the decoded text, so only the first entry of the key is replaced.
    const int iTag = strText.indexOf(QStringLiteral("[%1]").arg(strKey));
    if (iTag < 0) {
        strText += strEntry;
    } else {
        // The entry reaches up to the next "[", which is why values may not contain one. For
        // example, in "[a]\r\n1;\r\n[b]\r\n2;\r\n", writing a=3 replaces only the part before
        // "[b]".
        int iNext = strText.indexOf(QLatin1Char('['), iTag + 1);
        if (iNext < 0)
            iNext = strText.size();
        strText.replace(iTag, iNext - iTag, strEntry);
    }

    return replaceFile(strFileName, strText.toUtf8());
}

bool SectionKeyFile::replaceFile(const QString &strFileName, const QByteArray &baContent)
{
    QSaveFile file(strFileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // commit() does not see a failure of the final flush, so flush first.
    if (file.write(baContent) != baContent.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    // commit() renames the temporary file over the target; until then the target is unchanged.
    return file.commit();
}
