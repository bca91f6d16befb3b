#include "stills/lut_burn_in/OutputQColorSpace.h"

#include <QByteArray>

#include "stills/lut_burn_in/IccProfile.h"

namespace reelkit {

QColorSpace outputQColorSpace(OutputColorSpace space) {
    const auto& profile = iccProfile(space);
    QColorSpace result = QColorSpace::fromIccProfile(QByteArray::fromRawData(
        reinterpret_cast<const char*>(profile.data()), static_cast<qsizetype>(profile.size())));
    if (!result.isValid() && space == OutputColorSpace::rec709G24)
        result =
            QColorSpace(QColorSpace::Primaries::SRgb, QColorSpace::TransferFunction::Gamma, 2.4f);
    return result;
}

} // namespace reelkit
