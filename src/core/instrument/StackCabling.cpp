/*
 * Judges the REF and TRIG cabling of an instrument stack from each instrument's cable status
 * record. check walks the stack order from the second instrument onward. It reads each one's
 * record through the caller's reader and compares both inputs with the upstream instrument's stack
 * number plus a marker. It stops at the first bad link, and only then requires the head's inputs
 * to be unused. The two text functions turn a failing link's states into messages, one for
 * ordinary links and one for the head.
 */
#include "core/instrument/StackCabling.h"

StackLinkState StackCabling::linkState(quint32 uInput, int iUpstream, quint32 uMarker)
{
    // Zero means the input sees no cable. Any other value must equal the upstream stack number
    // plus the marker exactly; with upstream 2 it must be 2 + uMarker, and anything else is
    // incorrect.
    if (uInput == 0u)
        return STACK_LINK_NOT_CONNECTED;
    return uInput == quint32(iUpstream) + uMarker ? STACK_LINK_OK : STACK_LINK_INCORRECT;
}

STACK_CABLING StackCabling::check(
    const QStringList &slOrder, const QStringList &slStackNumbers, const RecordReader &fnRead)
{
    STACK_CABLING result;
    const int n = slOrder.size();
    // Link k runs from order[k-1] to order[k]. A stack number is a serial's position in
    // slStackNumbers, and the downstream instrument's record tells what its inputs see.
    for (int k = 1; k < n; ++k) {
        STACK_STATUS status;
        const int iUp = slStackNumbers.indexOf(slOrder.at(k - 1));
        // An unreadable record, or one whose inputs are not yet evaluated, ends the check with
        // fDetected false and this link index; eRef and eTrig keep their defaults.
        if (!fnRead(slStackNumbers.indexOf(slOrder.at(k)), &status) || status.uDetected == 0u) {
            result.iFailingLink = k;
            result.fDetected = false;
            return result;
        }
        const StackLinkState eRef = linkState(status.uRefIn, iUp, STACK_REF_MARKER);
        const StackLinkState eTrig = linkState(status.uTrigIn, iUp, STACK_TRIG_MARKER);
        // Both states are stored even when only one is wrong, so linkProblemText can name each bad
        // input.
        if (eRef != STACK_LINK_OK || eTrig != STACK_LINK_OK) {
            result.iFailingLink = k;
            result.eRef = eRef;
            result.eTrig = eTrig;
            return result;
        }
    }
    // With fewer than two instruments the loop never runs, and the result keeps fOk false and
    // iFailingLink -1.
    if (n < 2)
        return result;
    // The head takes reference and trigger from nowhere: a cable into it
    // closes a loop (or comes from outside the stack).
    STACK_STATUS head;
    if (!fnRead(slStackNumbers.indexOf(slOrder.first()), &head) || head.uDetected == 0u) {
        result.iFailingLink = STACK_HEAD_LINK;
        result.fDetected = false;
        return result;
    }
    // The head has no upstream, so any non-zero value on its inputs counts as incorrect.
    result.eRef = head.uRefIn == 0u ? STACK_LINK_OK : STACK_LINK_INCORRECT;
    result.eTrig = head.uTrigIn == 0u ? STACK_LINK_OK : STACK_LINK_INCORRECT;
    if (result.eRef != STACK_LINK_OK || result.eTrig != STACK_LINK_OK) {
        result.iFailingLink = STACK_HEAD_LINK;
        return result;
    }
    // Reached only when every link and the head pass.
    result.fOk = true;
    return result;
}

QString StackCabling::linkProblemText(StackLinkState eRef, StackLinkState eTrig)
{
    auto stateText = [](StackLinkState e) {
        // Called only for non-OK states, so any state other than INCORRECT reads as not connected.
        return e == STACK_LINK_INCORRECT ? tr("connection incorrect") : tr("not connected");
    };
    QStringList slParts;
    if (eRef != STACK_LINK_OK)
        slParts.append(QStringLiteral("REF-IN ") + stateText(eRef));
    if (eTrig != STACK_LINK_OK)
        slParts.append(QStringLiteral("TRIG-IN ") + stateText(eTrig));
    // Empty when both inputs are OK.
    return slParts.join(QStringLiteral(", "));
}

QString StackCabling::headProblemText(StackLinkState eRef, StackLinkState eTrig)
{
    QStringList slInputs;
    if (eRef != STACK_LINK_OK)
        slInputs.append(QStringLiteral("REF-IN"));
    if (eTrig != STACK_LINK_OK)
        slInputs.append(QStringLiteral("TRIG-IN"));
    // With both inputs fed this gives "REF-IN and TRIG-IN of the first device must be free".
    return tr("%1 of the first device must be free").arg(slInputs.join(tr(" and ")));
}
