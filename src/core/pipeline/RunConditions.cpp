/*
 * Turns the command-line texts of a trigger and an alarm into run conditions. Both go through one
 * parser that splits "channel:word:volts[:hysteresis]" on colons, makes the 1-based channel
 * 0-based, looks the word up in a list whose index becomes the edge or the alarm kind, and reads
 * volts with or without a unit. Errors come back as text, and an empty string means the text was
 * read.
 */
#include "core/pipeline/RunConditions.h"

#include <QRegularExpression>
#include <QStringList>

// "2.5", "-0.1V", "300mV" -> volts.
bool parseVoltsText(const QString &strText, double *pdbVolts)
{
    // At least one digit must follow an optional point, so ".5" passes but "2." and "." fail;
    // "300mV" gives 0.3 and "3V" or "3v" gives 3, while "mv" does not match at all.
    static const QRegularExpression re(QStringLiteral("^\\s*([-+]?[0-9]*\\.?[0-9]+)\\s*(mV|V|v)?\\s*$"));
    const QRegularExpressionMatch m = re.match(strText);
    if (!m.hasMatch())
        return false;
    *pdbVolts = m.captured(1).toDouble() * (m.captured(2) == QLatin1String("mV") ? 1e-3 : 1.0);
    return true;
}

namespace {

// "CH:WORD:VOLTS[:HYST]" with a channel from 1 and a word of slWords (its index).
QString parseLevelText(const QString &strText, const QStringList &slWords, int *piChannel, int *piWord,
    double *pdbLevel, double *pdbHysteresis)
{
    const QStringList sl = strText.split(QLatin1Char(':'));
    if (sl.size() < 3 || sl.size() > 4)
        return QStringLiteral("\"%1\" is not CH:%2:VOLTS[:HYSTERESIS]")
            .arg(strText, slWords.join(QLatin1Char('|')));
    bool fOk = false;
    *piChannel = sl[0].trimmed().toInt(&fOk) - 1;
    if (!fOk || *piChannel < 0)
        return QStringLiteral("\"%1\" is not a channel number from 1").arg(sl[0]);
    *piWord = slWords.indexOf(sl[1].trimmed().toLower());
    if (*piWord < 0)
        return QStringLiteral("\"%1\" is not one of %2").arg(sl[1], slWords.join(QStringLiteral(", ")));
    if (!parseVoltsText(sl[2], pdbLevel))
        return QStringLiteral("\"%1\" is not a level in volts (for example 2.5 or 300mV)").arg(sl[2]);
    *pdbHysteresis = 0.0;
    // The hysteresis is optional and stays 0 when absent; a negative one such as "-50mV" is
    // refused.
    if (sl.size() == 4 && (!parseVoltsText(sl[3], pdbHysteresis) || *pdbHysteresis < 0.0))
        return QStringLiteral("\"%1\" is not a hysteresis of 0 V or more (for example 0.1 or 50mV)")
            .arg(sl[3]);
    return QString();
}

} // namespace

QString parseTriggerText(const QString &strText, START_CONDITION *pStart)
{
    int iEdge = 0;
    // Works on a copy, so on any error *pStart keeps every field it had; on success only the
    // trigger fields change, with dtStart and llPreTriggerMs kept.
    START_CONDITION c = *pStart;
    const QString strError = parseLevelText(strText,
        { QStringLiteral("rising"), QStringLiteral("falling"), QStringLiteral("either") }, &c.iChannel,
        &iEdge, &c.dbLevel, &c.dbHysteresis);
    if (!strError.isEmpty())
        return strError;
    c.iMode = START_ON_TRIGGER;
    c.edge = CrossingEdge(iEdge);
    *pStart = c;
    return QString();
}

QString parseAlarmText(const QString &strText, ALARM_LIMIT *pAlarm)
{
    // Writes straight into *pAlarm, so fields read before an error stay written; index 0 "above"
    // and 1 "below" match ALARM_ABOVE and ALARM_BELOW.
    return parseLevelText(strText, { QStringLiteral("above"), QStringLiteral("below") }, &pAlarm->iChannel,
        &pAlarm->iKind, &pAlarm->dbLevel, &pAlarm->dbHysteresis);
}
