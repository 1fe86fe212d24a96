#pragma once

// The REF and TRIG cabling check of a stack: each instrument's REF-IN and
// TRIG-IN must be fed by the instrument before it in the stack order. The
// device dialog and the command-line recorder both judge a stack with it.

#include "core/instrument/VexHwCtrl.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

enum StackLinkState : int
{
    STACK_LINK_NOT_CONNECTED = 0,
    STACK_LINK_INCORRECT = 1,
    STACK_LINK_OK = 2,
};

constexpr int STACK_HEAD_LINK = 0;

struct STACK_CABLING
{
    // False when an instrument has not evaluated its inputs yet (or its
    // status could not be read); iFailingLink then names it.
    bool fDetected = true;
    // k > 0: the first wrong cable runs from order[k-1] to order[k];
    // STACK_HEAD_LINK: something feeds the head's own REF-IN or TRIG-IN (for
    // example the last instrument, closing a loop), which must stay free; -1: none.
    int iFailingLink = -1;
    StackLinkState eRef = STACK_LINK_NOT_CONNECTED;
    StackLinkState eTrig = STACK_LINK_NOT_CONNECTED;
    bool fOk = false; // at least two instruments and every cable right
};

class StackCabling
{
    Q_DECLARE_TR_FUNCTIONS(StackCabling)

public:
    // Reads the cable status of the instrument with this stack number; false
    // when it cannot be read.
    using RecordReader = std::function<bool(int iStackNumber, STACK_STATUS *pRecord)>;

    // slOrder: serials in stack order; slStackNumbers: serials by stack number
    // (the stackable instruments in enumeration order).
    static STACK_CABLING check(
        const QStringList &slOrder, const QStringList &slStackNumbers, const RecordReader &fnRead);

    // How one input is cabled: upstream stack number + marker, or 0 for none.
    static StackLinkState linkState(quint32 uInput, int iUpstream, quint32 uMarker);

    // "REF-IN not connected, TRIG-IN connection incorrect": the wrong inputs of
    // the failing link; empty when both are right.
    static QString linkProblemText(StackLinkState eRef, StackLinkState eTrig);
    // "REF-IN of the first device must be free": the head's inputs that are fed.
    static QString headProblemText(StackLinkState eRef, StackLinkState eTrig);
};
