/*
 * Maps numeric model codes to display names, and lists which codes are supported and which are
 * stackable.
 */
#include "core/instrument/VexModels.h"

QString VexModels::name(int iModel)
{
    switch (iModel) {
    case 554:
        return QStringLiteral("VEX-5504");
    case 553:
        return QStringLiteral("VEX-5503");
    case 552:
        return QStringLiteral("VEX-5502");
    case 551:
        return QStringLiteral("VEX-5501");
    case 550:
        return QStringLiteral("VEX-5500");
    case 504:
        return QStringLiteral("VEX-5004");
    case 503:
        return QStringLiteral("VEX-5003");
    case 502:
        return QStringLiteral("VEX-5002");
    case 500:
        return QStringLiteral("VEX-5000");
    default:
        // Codes with no entry get a generic name built from the number, so 999 becomes "VEX-999".
        return QStringLiteral("VEX-%1").arg(iModel);
    }
}

QList<int> VexModels::supported()
{
    return { 554, 553, 550, 551, 552, 504, 500, 503, 502 };
}

bool VexModels::isStackable(int iModel)
{
    // Only these five codes are stackable; every other code, supported or not, is not.
    return iModel == 500 || iModel == 504 || iModel == 550 || iModel == 553 || iModel == 554;
}
